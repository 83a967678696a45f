#pragma once
// The dialog that settles a save which met another desk's change of its row: it lists the
// fields both desks changed (as read, this desk's, the other desk's) and asks whose values
// stay; for a row deleted elsewhere, whether to store the record again or drop it. Going
// back to editing, with nothing changed, is the default answer and Escape's.

#include "PostConflict.h"

#include <QString>
#include <functional>

// The name the desk knows a field by (the form's label), from the field's name.
using FieldCaption = std::function<QString(const QString &fieldName)>;

// Shows the dialog application-modal, owned by the active window, and returns the choice.
PostConflictChoice askPostConflict(const PostConflict &conflict, const FieldCaption &captionOf);

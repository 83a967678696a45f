/*
 * A line edit bound to one field of a data source. FieldEditLink passes the data source's
 * notifications to TDBEdit, which shows the field's value and, when asked to update, writes the
 * user's text back. Each way the box's own code changes the text (typing, input methods, keys,
 * paste, cut, undo, the context menu) goes through beginEdit, which first puts the record into
 * edit mode. Typed, pasted and committed text also passes acceptedInput and fits, which filter its
 * characters and keep it within the field's length. m_modified marks text edited in edit mode, so
 * storeIntoField writes only real edits, and each event override runs inside guarded.
 */
#include "DBEdit.h"

#include "ADOQuery.h"
#include "Application.h"
#include "DataSource.h"
#include "Field.h"
#include "LongText.h"
#include "StrayClickEater.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <functional>

// Follows the data source for one edit box.
class FieldEditLink : public TDataLink
{
public:
    // The link is owned by the box through a unique_ptr and is reset first in the box's
    // destructor.
    explicit FieldEditLink(TDBEdit *edit) : m_edit(edit) {}

    QString fieldName;
    TField *field() const
    {
        // There is no field while the link is inactive or no field name is set; otherwise the
        // result is whatever FindField returns for the name.
        return Active() && !fieldName.isEmpty() ? DataSet()->FindField(fieldName) : nullptr;
    }

protected:
    void activeChanged() override { m_edit->showFieldValue(); }
    void dataSetChanged() override { m_edit->showFieldValue(); }
    void recordChanged(TField *changed) override
    {
        // A null field means the whole record changed; otherwise only a change to this box's own
        // field refreshes it.
        if (!changed || changed == field())
            m_edit->showFieldValue();
    }
    // storeIntoField does nothing unless the user has changed the text.
    void updateData() override { m_edit->storeIntoField(); }
    // A new field order leaves this box's field as it is.
    void layoutChanged() override {}

private:
    TDBEdit *m_edit;
};

namespace
{

// Used as the maxLength when no string field is bound; it equals QLineEdit's default maximum.
constexpr int unlimitedLength = 32767;

// Whether a key press types its text, by the same test QLineEdit applies.
bool typesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first.category() == QChar::Other_Format)
        return true;
    // Ctrl and Ctrl+Shift chords never type, so shortcuts fall through to modifyByKey; format
    // characters are tested first and type even then.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (first.isPrint() || first.category() == QChar::Other_PrivateUse)
        return true;
    // A lone high surrogate does not type; a complete surrogate pair does.
    return first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

enum class KeyEffect { None, Change, Cut, Paste, Undo, Redo };

KeyEffect effectOf(const QKeyEvent *event)
{
    // Clipboard and history keys are tested before the deletion keys, so they take precedence;
    // None covers keys that change nothing, such as cursor moves.
    if (event->matches(QKeySequence::Paste))
        return KeyEffect::Paste;
    if (event->matches(QKeySequence::Undo))
        return KeyEffect::Undo;
    if (event->matches(QKeySequence::Redo))
        return KeyEffect::Redo;
    if (event->matches(QKeySequence::Cut))
        return KeyEffect::Cut;
    static const QKeySequence::StandardKey changes[] = {
        QKeySequence::Delete,          QKeySequence::DeleteEndOfWord,    QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
    };
    for (const QKeySequence::StandardKey key : changes)
        if (event->matches(key))
            return KeyEffect::Change;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return KeyEffect::Change;
    return KeyEffect::None;
}

bool isEscape(const QKeyEvent *event)
{
    // The keypad flag is masked out; any other modifier means this is not a plain Escape.
    return event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isIntegerInputCharacter(QChar c)
{
    // Only digits and signs are let in; where the signs stand is checked when the value is stored.
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
}

QString firstLine(const QString &text)
{
    // Stops at the first CR or LF: "12\r\n34" gives "12".
    const auto end = std::find_if(text.begin(), text.end(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    return text.left(end - text.begin());
}

QChar withCase(QChar c, TEditCharCase charCase)
{
    // Any case other than ecUpperCase lowers the letter; withCharCase never calls this for
    // ecNormal.
    const QChar changed = charCase == TEditCharCase::ecUpperCase ? c.toUpper() : c.toLower();
    // A capital the code page lacks (the micro sign's, say) leaves the letter as typed.
    return isSingleByteText(QStringView(&changed, 1)) ? changed : c;
}

} // namespace

TDBEdit::TDBEdit(QWidget *parent) : QLineEdit(parent), m_link(std::make_unique<FieldEditLink>(this))
{
    // Drops are switched off; no drop handler here filters dropped text.
    setAcceptDrops(false);
    // The box starts read-only; showFieldValue makes it writable once a field is bound.
    setReadOnly(true);
    connect(this, &QLineEdit::textEdited, this, [this] { guarded([this] { textEditedByUser(); }); });
}

TDBEdit::~TDBEdit()
{
    // The link goes before the QLineEdit base is destroyed; Field() checks for this null link.
    m_link.reset();
}

TDataSource *TDBEdit::DataSource() const
{
    return m_link->DataSource();
}

void TDBEdit::setDataSource(TDataSource *source)
{
    m_link->setDataSource(source);
    // Shown again at once so the box follows the new source and becomes read-only or writable to
    // match.
    showFieldValue();
}

QString TDBEdit::DataField() const
{
    return m_link->fieldName;
}

void TDBEdit::setDataField(const QString &fieldName)
{
    m_link->fieldName = fieldName;
    showFieldValue();
}

void TDBEdit::setCharCase(TEditCharCase charCase)
{
    m_charCase = charCase;
}

TField *TDBEdit::Field() const
{
    return m_link ? m_link->field() : nullptr;
}

// ---- Following the field ----

// A text field's value as shown: its start only when it is too long to show (LongText.h).
QString TDBEdit::shownValue(const TField &field)
{
    // Only string fields can be shown cut; other types show DisplayText as it is.
    if (field.DataType() != TFieldType::String)
        return field.DisplayText();
    const TADOQuery *dataSet = field.DataSet();
    bool cut = false;
    // The data set gives at most longtext::shownLength characters of the current row and reports
    // whether it cut them.
    const QString start =
        dataSet->displayText(dataSet->displayCurrentRow(), &field, longtext::shownLength, &cut);
    // A cut value is remembered so that beginEdit and storeIntoField can tell when the box still
    // shows it.
    m_cutValue = cut ? longtext::shown(start, true) : QString();
    return cut ? m_cutValue : start;
}

void TDBEdit::showFieldValue()
{
    TField *field = Field();
    setReadOnly(field == nullptr);
    m_cutValue.clear();
    const QString value = field ? shownValue(*field) : QString();
    // A string field's limit is its size, but never below the length of the shown text, so
    // setMaxLength cannot truncate that text: a size of 10 with 14 characters shown gives 14.
    const int limit = field && field->DataType() == TFieldType::String
                          ? std::max(field->Size(), static_cast<int>(value.size()))
                          : unlimitedLength;
    if (maxLength() != limit)
        setMaxLength(limit);
    // An unchanged text keeps the cursor and the selection where the user put them.
    if (text() != value)
        setText(value);
    // Anything typed before this is dropped: the box now mirrors the field.
    m_modified = false;
    updateAlignment(hasFocus());
}

void TDBEdit::storeIntoField()
{
    // Unchanged text is never written, so the shown (possibly cut) value never overwrites the
    // field.
    if (!m_modified)
        return;
    TField *field = Field();
    // With no field or no edit mode there is nowhere to store the text, so the box reverts to the
    // field's value.
    if (!field || !m_link->Editing()) {
        showFieldValue();
        return;
    }
    const QString value = text();
    if (!m_cutValue.isEmpty() && value == m_cutValue) {
        m_modified = false; // a value shown cut, brought back as shown (an undo): kept whole
        return;
    }
    // An empty box clears the field instead of storing an empty string.
    if (value.isEmpty())
        field->Clear();
    else
        field->setAsString(value);
    m_modified = false;
}

void TDBEdit::updateAlignment(bool focused)
{
    // Integer boxes align right only while unfocused; each box aligns left while focused.
    const Qt::Alignment wanted =
        Qt::AlignVCenter | (isIntegerBox() && !focused ? Qt::AlignRight : Qt::AlignLeft);
    if (alignment() != wanted)
        setAlignment(wanted);
}

bool TDBEdit::isIntegerBox() const
{
    const TField *field = Field();
    return field && field->DataType() == TFieldType::Integer;
}

// ---- Input ----

bool TDBEdit::beginEdit()
{
    // The box still shows the cut value and not all of it is selected; selecting all first lets
    // the user type over it.
    if (!m_cutValue.isEmpty() && text() == m_cutValue && selectedText().size() != text().size()) {
        QApplication::beep(); // only the whole of a value shown cut can be replaced
        return false;
    }
    // The result is whether the link puts the record into edit mode.
    return m_link->Edit();
}

std::optional<QString> TDBEdit::acceptedInput(const QString &input) const
{
    if (isIntegerBox()) {
        // One character other than a digit or sign rejects the whole input; integer input is
        // neither cased nor checked as single-byte text.
        if (!std::all_of(input.begin(), input.end(), isIntegerInputCharacter))
            return std::nullopt;
        return input;
    }
    const QString cased = withCharCase(input);
    // Casing comes first; any character that is not single-byte text after it rejects the whole
    // input.
    if (!isSingleByteText(cased))
        return std::nullopt;
    return cased;
}

QString TDBEdit::withCharCase(const QString &input) const
{
    if (m_charCase == TEditCharCase::ecNormal)
        return input;
    QString result = input;
    for (QChar &c : result)
        c = withCase(c, m_charCase);
    return result;
}

bool TDBEdit::fits(const QString &insertion) const
{
    // The selection is replaced, so its length is subtracted: 8 characters with 3 selected and 4
    // inserted gives 9, which must not exceed maxLength.
    return text().size() - selectedText().size() + insertion.size() <= maxLength();
}

void TDBEdit::typeText(QKeyEvent *event)
{
    // Accepted even when refused, so the key goes no further.
    event->accept();
    const std::optional<QString> input = acceptedInput(event->text());
    if (!input || !fits(*input)) {
        QApplication::beep();
        return;
    }
    if (!beginEdit())
        return;
    // The key is replayed with the filtered text (cased, for example), so QLineEdit inserts that
    // and not the raw text.
    QKeyEvent typed(event->type(), event->key(), event->modifiers(), *input, event->isAutoRepeat(),
                    static_cast<quint16>(event->count()));
    QLineEdit::keyPressEvent(&typed);
}

void TDBEdit::modifyByKey(QKeyEvent *event)
{
    // Paste, cut, undo and redo run through this class's own versions so that each passes
    // beginEdit; a deletion key needs edit mode before QLineEdit applies it, and a refusal
    // swallows the key.
    switch (effectOf(event)) {
    case KeyEffect::Paste:
        event->accept();
        pasteFrom(QClipboard::Clipboard);
        return;
    case KeyEffect::Cut:
        event->accept();
        cutSelection();
        return;
    case KeyEffect::Undo:
        event->accept();
        undoOrRedo(true);
        return;
    case KeyEffect::Redo:
        event->accept();
        undoOrRedo(false);
        return;
    case KeyEffect::Change:
        if (!beginEdit()) {
            event->accept();
            return;
        }
        break;
    case KeyEffect::None:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::pasteFrom(QClipboard::Mode mode)
{
    // Selection mode is the middle-click paste; deselecting first makes the insertion land at the
    // cursor instead of replacing the selected text.
    QString pasted = firstLine(QGuiApplication::clipboard()->text(mode));
    if (mode == QClipboard::Selection)
        deselect();
    // With nothing to paste and nothing selected to replace, editing does not start.
    if (pasted.isEmpty() && !hasSelectedText())
        return;
    // Integer text is checked when it is stored; other text where it is pasted.
    if (!isIntegerBox()) {
        const std::optional<QString> input = acceptedInput(pasted);
        if (!input || !fits(*input)) {
            QApplication::beep();
            return;
        }
        pasted = *input;
    }
    if (!beginEdit())
        return;
    insert(pasted);
}

void TDBEdit::cutSelection()
{
    // Without a selection, editing does not start.
    if (hasSelectedText() && beginEdit())
        cut();
}

void TDBEdit::deleteSelection()
{
    if (hasSelectedText() && beginEdit())
        del();
}

void TDBEdit::undoOrRedo(bool backwards)
{
    // Editing starts only when there is something to undo or redo.
    if (!(backwards ? isUndoAvailable() : isRedoAvailable()) || !beginEdit())
        return;
    if (backwards)
        undo();
    else
        redo();
}

void TDBEdit::restoreStoredValue()
{
    // Escape drops the edits, shows the field's value again and selects all of it.
    m_modified = false;
    showFieldValue();
    selectAll();
}

void TDBEdit::textEditedByUser()
{
    // In edit mode the change is marked for storeIntoField.
    if (m_link->Editing()) {
        m_modified = true;
        return;
    }
    // A change that did not start editing the record cannot stay in the box.
    QApplication::beep();
    showFieldValue();
}

void TDBEdit::keepFocusAfterRefusal(std::exception_ptr failure)
{
    // The failure goes with the box to holdFocusAfterRefusal; selecting all lets the user retype
    // the refused value.
    holdFocusAfterRefusal(this, failure);
    selectAll();
}

// ---- Events ----

void TDBEdit::keyPressEvent(QKeyEvent *event)
{
    guarded([&] {
        // Without an active link, or when read-only, keys go to QLineEdit untouched, so moving and
        // copying still work.
        if (!m_link->Active() || isReadOnly()) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        if (isEscape(event)) {
            event->accept();
            restoreStoredValue();
        } else if (typesText(event)) {
            typeText(event);
        } else {
            modifyByKey(event);
        }
    });
}

void TDBEdit::inputMethodEvent(QInputMethodEvent *event)
{
    guarded([&] {
        // Composition updates that commit nothing pass straight through.
        if (isReadOnly() || event->commitString().isEmpty()) {
            QLineEdit::inputMethodEvent(event);
            return;
        }
        const std::optional<QString> input = acceptedInput(event->commitString());
        // A refusal clears the composition with an empty event; the beep here is only for bad or
        // too long text, as beginEdit makes its own.
        if (!input || !fits(*input) || !beginEdit()) {
            if (!input || !fits(*input))
                QApplication::beep();
            QInputMethodEvent cleared;
            QLineEdit::inputMethodEvent(&cleared);
            return;
        }
        // Keeps the composition text and attributes but commits the filtered text over the same
        // replacement range.
        QInputMethodEvent accepted(event->preeditString(), event->attributes());
        accepted.setCommitString(*input, event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&accepted);
    });
}

void TDBEdit::focusInEvent(QFocusEvent *event)
{
    guarded([&] {
        QLineEdit::focusInEvent(event);
        updateAlignment(true);
    });
}

void TDBEdit::focusOutEvent(QFocusEvent *event)
{
    guarded([&] {
        QLineEdit::focusOutEvent(event);
        // A menu or another window taking the focus does not leave the box.
        if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
            return;
        try {
            // A failure to store is caught here, not by guarded, so the focus stays in the box and
            // the alignment stays as focused.
            storeIntoField();
        } catch (...) {
            keepFocusAfterRefusal(std::current_exception());
            return;
        }
        updateAlignment(false);
    });
}

void TDBEdit::mouseReleaseEvent(QMouseEvent *event)
{
    guarded([&] {
        // The middle-click paste from the selection, where the platform has one, is filtered like
        // any other paste.
        if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() &&
            !isReadOnly()) {
            event->accept();
            pasteFrom(QClipboard::Selection);
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    });
}

void TDBEdit::contextMenuEvent(QContextMenuEvent *event)
{
    guarded([&] {
        auto *menu = new QMenu(this);
        // A new menu is built for each request and freed once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const bool writable = !isReadOnly();
        const bool selected = hasSelectedText();
        const auto add = [this, menu](const QString &text, QKeySequence::StandardKey key, bool enabled,
                                      std::function<void()> body) {
            const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
            QAction *action = menu->addAction(shortcut.isEmpty() ? text : text + u'\t' + shortcut);
            action->setEnabled(enabled);
            // Menu actions fire through Qt signals, so each body runs guarded.
            connect(action, &QAction::triggered, this, [body] { guarded(body); });
        };
        add(tr("&Undo"), QKeySequence::Undo, writable && isUndoAvailable(), [this] { undoOrRedo(true); });
        add(tr("&Redo"), QKeySequence::Redo, writable && isRedoAvailable(), [this] { undoOrRedo(false); });
        menu->addSeparator();
        add(tr("Cu&t"), QKeySequence::Cut, writable && selected, [this] { cutSelection(); });
        // Copy needs no writable box, but it is off in echo modes other than Normal.
        add(tr("&Copy"), QKeySequence::Copy, selected && echoMode() == Normal, [this] { copy(); });
        add(tr("&Paste"), QKeySequence::Paste, writable && !QGuiApplication::clipboard()->text().isEmpty(),
            [this] { pasteFrom(QClipboard::Clipboard); });
        add(tr("Delete"), QKeySequence::UnknownKey, writable && selected, [this] { deleteSelection(); });
        menu->addSeparator();
        // Offered only when there is text and not all of it is selected already.
        add(tr("Select All"), QKeySequence::SelectAll, !text().isEmpty() && selectedText() != text(),
            [this] { selectAll(); });
        menu->popup(event->globalPos());
    });
}

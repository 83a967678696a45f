#include "GridCellEditor.h"

#include "Application.h"
#include "DBGridModel.h"
#include "Field.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QValidator>

namespace
{

// Refuses text with a character outside the single-byte code page, typed or pasted.
class SingleByteTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int & /*pos*/) const override
    {
        return isSingleByteText(input) ? Acceptable : Invalid;
    }
};

bool isIntegerKeyChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
}

} // namespace

// ---------------------------------------------------------------------------------------
// The editor box

GridCellEditor::GridCellEditor(const TField &field, int row, int column, CellEditHost &host, QWidget *parent)
    : QLineEdit(parent), m_type(field.DataType()), m_row(row), m_column(column), m_host(host)
{
    setFrame(false);
    if (m_type == TFieldType::String) {
        setMaxLength(field.Size());
        setValidator(new SingleByteTextValidator(this));
    } else {
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter); // read from the left while editing
    }
}

void GridCellEditor::load(const QString &value, bool cut)
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_cutValue = cut ? value : QString();
    if (m_type == TFieldType::String && value.size() > maxLength())
        setMaxLength(static_cast<int>(value.size())); // a read value is never cut short here
    setText(value);                                   // also clears the modified flag
    selectAll();                                      // a typed character replaces the value
}

bool GridCellEditor::isTypedCharacter(const QKeyEvent *event)
{
    const QString text = event->text();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    return !shortcut && !text.isEmpty() && text.front().isPrint();
}

// A paste that would run past the field's size is refused whole, as in the bound edit box,
// rather than cut short.
bool GridCellEditor::pasteFits() const
{
    if (m_type != TFieldType::String)
        return true;
    const QString pasted = QGuiApplication::clipboard()->text();
    const qsizetype kept = text().length() - selectedText().length();
    return kept + pasted.length() <= maxLength();
}

bool GridCellEditor::changesText(const QKeyEvent *event) const
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    return isTypedCharacter(event);
}

bool GridCellEditor::acceptsTyped(TFieldType type, const QString &text)
{
    if (type == TFieldType::String)
        return isSingleByteText(text);
    for (QChar c : text)
        if (!isIntegerKeyChar(c))
            return false;
    return true;
}

void GridCellEditor::keyPressEvent(QKeyEvent *event)
{
    guarded([&] {
        if (changesText(event)) {
            if (!m_cutValue.isEmpty() && text() == m_cutValue && selectedText().size() != text().size()) {
                QApplication::beep(); // only the whole of a value shown cut can be replaced
                return;
            }
            const bool refusedPaste = event->matches(QKeySequence::Paste) && !pasteFits();
            if (refusedPaste || (isTypedCharacter(event) && !acceptsTyped(m_type, event->text()))) {
                QApplication::beep();
                return;
            }
            if (!m_host.beginCellEdit())
                return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

// ---------------------------------------------------------------------------------------
// The delegate

GridCellDelegate::GridCellDelegate(CellEditHost &host, QObject *parent)
    : QStyledItemDelegate(parent), m_host(host)
{
}

QWidget *GridCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem & /*option*/,
                                        const QModelIndex &index) const
{
    const auto *model = qobject_cast<const DBGridModel *>(index.model());
    const TField *field = model ? model->fieldAt(index.column()) : nullptr;
    if (!field)
        return nullptr;
    auto *editor = new GridCellEditor(*field, index.row(), index.column(), m_host, parent);
    m_host.cellEditorOpened(editor);
    return editor;
}

void GridCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<GridCellEditor *>(editor))
        box->load(index.data(Qt::EditRole).toString(), index.data(DBGridModel::CutRole).toBool());
}

// Called by the view when it commits the editor (moving to another cell with the mouse).
void GridCellDelegate::setModelData(QWidget *editor, QAbstractItemModel * /*model*/,
                                    const QModelIndex & /*index*/) const
{
    if (auto *box = qobject_cast<GridCellEditor *>(editor))
        guarded([&] { m_host.storeCell(box); });
}

bool GridCellDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<GridCellEditor *>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    if (event->type() == QEvent::KeyPress) {
        bool handled = true; // a key whose handling failed is spent
        guarded([&] { handled = m_host.cellEditorKey(editor, static_cast<QKeyEvent *>(event)); });
        if (handled)
            return true;
    }
    if (event->type() == QEvent::FocusOut)
        return focusLeft(editor, event);
    return QStyledItemDelegate::eventFilter(object, event);
}

// Leaving for another control of the form stores the cell; a popup, a message box or
// another window taking the focus leaves the editor as it is.
bool GridCellDelegate::focusLeft(GridCellEditor *editor, const QEvent *event)
{
    const auto reason = static_cast<const QFocusEvent *>(event)->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return false;
    QWidget *now = QApplication::focusWidget();
    if (!now || now == editor || editor->isAncestorOf(now) || now->window() != editor->window())
        return false;
    m_host.cellEditorLeft(editor);
    return false;
}

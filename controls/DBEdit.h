#pragma once
// The bound edit box: shows one field of the current record and edits it.
//
// While the dataset is closed the box is blank and read-only. Typing, Backspace, Delete,
// a cut or a paste first asks the data source for an automatic edit (a new row on an
// empty result); when the record cannot be edited the input is dropped. The changed
// text is stored into the field when the box is left and whenever the dataset collects
// its controls' data; a text the field refuses keeps the focus in the box, selected.
// Escape restores the field's stored value. Integer boxes take only "+", "-" and
// digits as typed; text boxes take at most the field's size in characters, and only
// characters of the single-byte code page (others are refused with a beep). A value read
// longer than that is shown whole and kept; one too long to show usefully (LongText.h)
// shows its start and an ellipsis, and can only be replaced as a whole (select all, then
// type, paste or delete): the value stays whole otherwise.

#include <QClipboard>
#include <QLineEdit>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

class TDataSource;
class TField;
class FieldEditLink;

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TDBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDBEdit(QWidget *parent = nullptr);
    ~TDBEdit() override;

    TDataSource *DataSource() const;
    void setDataSource(TDataSource *source);
    QString DataField() const;
    void setDataField(const QString &fieldName);
    TEditCharCase CharCase() const { return m_charCase; }
    void setCharCase(TEditCharCase charCase);
    TField *Field() const; // nullptr while the dataset is closed or the field unknown
    // The box holds text that has not been stored into the field yet.
    bool isModified() const { return m_modified; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class FieldEditLink;

    // Following the field.
    void showFieldValue();
    QString shownValue(const TField &field);
    void storeIntoField();
    void updateAlignment(bool focused);
    bool isIntegerBox() const;

    // Input.
    bool beginEdit();
    std::optional<QString> acceptedInput(const QString &input) const;
    QString withCharCase(const QString &input) const;
    bool fits(const QString &insertion) const;
    void typeText(QKeyEvent *event);
    void modifyByKey(QKeyEvent *event);
    void pasteFrom(QClipboard::Mode mode);
    void cutSelection();
    void deleteSelection();
    void undoOrRedo(bool undo);
    void restoreStoredValue();
    void textEditedByUser();
    void keepFocusAfterRefusal(std::exception_ptr failure);

    std::unique_ptr<FieldEditLink> m_link;
    TEditCharCase m_charCase = TEditCharCase::ecNormal;
    bool m_modified = false;
    QString m_cutValue; // the text shown for a value too long to show; empty otherwise
};

#pragma once
// The navigator bar: buttons that move the dataset to its first, previous, next and
// last row, enabled by where the dataset stands. The buttons take no keyboard focus;
// Prior and Next repeat while held down.

#include <QKeySequence>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class TDataSource;
class NavigatorLink;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast };

class TDBNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget *parent = nullptr);
    ~TDBNavigator() override;

    TDataSource *DataSource() const;
    void setDataSource(TDataSource *source);
    QToolButton *button(TNavigateBtn which) const { return m_buttons[which]; }
    void BtnClick(TNavigateBtn which); // moves as a click on the button does; may throw
    // Presses the button as a click does (errors go to the error box); a disabled button
    // does nothing.
    void pressButton(TNavigateBtn which);
    // Each button's tooltip names the key that presses it as well.
    void showKeysInToolTips(const std::function<QKeySequence(TNavigateBtn)> &keyOf);

protected:
    void changeEvent(QEvent *event) override;

private:
    friend class NavigatorLink;
    QToolButton *makeButton(TNavigateBtn which);
    void buttonClicked(TNavigateBtn which);
    void updateButtons();
    void updateIcons();
    void updateToolTips();

    std::array<QToolButton *, 4> m_buttons{};
    std::unique_ptr<NavigatorLink> m_link;
    std::function<QKeySequence(TNavigateBtn)> m_keyOf;
};

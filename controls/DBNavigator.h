#pragma once
// The navigator bar: buttons that move the dataset to its first, previous, next and
// last row, enabled by where the dataset stands. The buttons take no keyboard focus;
// Prior and Next repeat while held down.

#include <QToolButton>
#include <QWidget>
#include <array>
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

protected:
    void changeEvent(QEvent *event) override;

private:
    friend class NavigatorLink;
    QToolButton *makeButton(TNavigateBtn which);
    void buttonClicked(TNavigateBtn which);
    void updateButtons();
    void updateIcons();

    std::array<QToolButton *, 4> m_buttons{};
    std::unique_ptr<NavigatorLink> m_link;
};

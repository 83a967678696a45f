#pragma once
// The navigator bar: buttons that move the dataset to its first, previous, next and
// last row, enabled by where the dataset stands.

#include <QToolButton>
#include <QWidget>
#include <array>
#include <memory>

class TDataSource;
class NavigatorLink;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast };

class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget *parent = nullptr);
    ~TDBNavigator() override;

    TDataSource *DataSource() const;
    void setDataSource(TDataSource *source);
    QToolButton *button(TNavigateBtn which) const { return m_buttons[which]; }
    void BtnClick(TNavigateBtn which); // presses a button as a click does

private:
    friend class NavigatorLink;
    std::array<QToolButton *, 4> m_buttons{};
    std::unique_ptr<NavigatorLink> m_link;
};

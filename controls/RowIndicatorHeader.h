#pragma once
// The data grid's row indicator: a narrow vertical header that marks the current record
// with a triangle, a record being edited with an I-beam and a new record with an asterisk.

#include <QHeaderView>

class RowIndicatorHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit RowIndicatorHeader(QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    void paintMark(QPainter *painter, const QRect &rect, const QString &mark) const;
};

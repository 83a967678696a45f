#pragma once
// Answers the next modal dialog the way a user would: a timer looks for
// QApplication::activeModalWidget() and hands the dialog to `answer`.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

// What a message box showed when it was answered.
struct SeenMessageBox {
    bool seen = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(QMessageBox *)> answer) : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answerIfShown(); });
        m_timer.start(10);
    }

    const SeenMessageBox &seen() const { return m_seen; }

private:
    void answerIfShown()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || m_seen.seen)
            return;
        m_timer.stop();
        m_seen.seen = true;
        m_seen.caption = box->windowTitle();
        m_seen.text = box->text();
        m_seen.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            m_seen.buttons |= box->standardButton(button);
        m_answer(box);
    }

    std::function<void(QMessageBox *)> m_answer;
    QTimer m_timer;
    SeenMessageBox m_seen;
};

inline void pressOk(QMessageBox *box)
{
    box->button(QMessageBox::Ok)->click();
}

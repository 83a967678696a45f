#pragma once
// The application object and the one place where failures reach the user.
//
// Qt must never see an exception unwind through its frames: every handler of ours is
// connected through guarded()/OnClick(), and every event override of our own controls
// runs its body through guarded(). An exception that leaves a handler is shown in the
// application error box and the program goes on with the next event.

#include "UserAction.h"

#include <QAbstractButton>
#include <QApplication>
#include <QObject>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

// The application's title: the executable's file name without its directory, cut at its
// first ".", every letter after the first in lower case.
QString applicationTitleFor(const QString &executablePath);
QString applicationTitle();

// The error box's text for a failure: the innermost non-empty message; "." appended
// when the text is not empty and its last character's code is above that of ".".
// Empty for the silent stop (EAbort).
QString errorBoxText(std::exception_ptr failure);
bool isSilentStop(std::exception_ptr failure);
// What the box shows of a text: all of it when it is short, else its first lines and
// characters (at most `boxTextLines` and `boxTextCharacters`) and a note that the whole
// text is on standard error, so that the box and its OK button fit on the screen.
constexpr int boxTextLines = 20;
constexpr qsizetype boxTextCharacters = 1500;
QString errorBoxShownText(const QString &text);

// Shows the application error box for a failure (nothing for EAbort): a modal box owned
// by the active window, caption = application title, error icon, one OK button. Without
// a QApplication the text goes to standard error, as does the whole of a text that the box
// shows only in part. Never throws.
void HandleException(std::exception_ptr failure) noexcept;

// Runs `body`; any exception it raises ends it and goes to HandleException.
// Everything the body sets off on the connections is one user action (UserAction.h): one
// login time-out, one command time-out, and Escape ends all of it.
template <class Body> void guarded(Body &&body) noexcept
{
    const UserAction action;
    try {
        std::forward<Body>(body)();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

// Connects a form's click handler `void Handler(QObject *Sender)` to a button.
template <class Form> void OnClick(QAbstractButton *button, Form *form, void (Form::*handler)(QObject *))
{
    QObject::connect(button, &QAbstractButton::clicked, form,
                     [button, form, handler] { guarded([&] { (form->*handler)(button); }); });
}

class TApplication
{
public:
    TApplication(int &argc, char **argv);
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    void Initialize();
    bool MainFormOnTaskBar = false;
    QString Title() const { return applicationTitle(); }

    // Creates a form (its constructor runs its creation handler, guarded) and stores it
    // in `reference`; the first form created becomes the main form.
    template <class TForm> void CreateForm(TForm *&reference)
    {
        reference = new TForm(nullptr);
        if (!m_mainForm) {
            m_mainForm = reference;
            m_clearMainFormReference = [&reference] { reference = nullptr; };
        }
    }
    QWidget *MainForm() const { return m_mainForm; }

    // Shows the main form centred on the screen and runs the event loop until
    // Terminate() or the main form closes; then destroys the main form (clearing the
    // reference CreateForm set). Returns the exit status (0).
    int Run();
    // Ends the event loop once the current handler has returned; before Run(), Run()
    // shows nothing and returns at once.
    void Terminate();
    bool Terminated() const { return m_terminated; }

private:
    void destroyMainForm();

    // Reads the system's font configuration while QApplication starts (constructed
    // first; joined before the first font is registered).
    std::jthread m_fontConfigReader;
    QApplication m_app;
    QWidget *m_mainForm = nullptr;
    std::function<void()> m_clearMainFormReference;
    bool m_terminated = false;
};

extern TApplication *Application;

#pragma once

// Qt
#include <QString>

// System
#include <functional>

class QWidget;

// The single-instance check: the first instance listens on a per-user local
// socket named after the application; a later start finds it, asks it to
// bring its main window to the front and ends. A socket file left behind by
// a crash accepts no connection and so stops nobody.
class CInstanceGate
{
public:
    explicit CInstanceGate(QString applicationName);
    ~CInstanceGate();
    CInstanceGate(const CInstanceGate&) = delete;
    CInstanceGate& operator=(const CInstanceGate&) = delete;

    // True when another instance of the application answers.
    bool FindRunningInstance();
    // Publishes this instance with its main window (none yet: a second call
    // gives it later), unless another one runs. The listener lives until the
    // application object ends.
    bool RegisterThisInstance(QWidget* mainWindow);
    // Asks the running instance to show its window; true when it did.
    bool BringRunningInstanceToFront();

    // Called in the first instance after it brought its window to the front.
    static void setActivationObserver(std::function<void()> observer);

private:
    QString m_path;
};

#pragma once

// Qt
#include <QString>

// System
#include <functional>

class QWidget;

// The single-instance check: the first instance holds an exclusive lock on a
// per-user lock file named after the application, for as long as it runs,
// and listens on a local socket beside it; a later start finds the lock
// held, asks the holder through the socket to bring its main window to the
// front and ends. A lock dies with its process, and a socket file left
// behind by a crash is removed by the next holder, so neither stops anybody.
//
// The socket's folder follows $XDG_RUNTIME_DIR, which a desktop session sets
// and a shell from su, ssh or cron may not: two such starts of one user never
// meet there. A gate given the folder of what the instance guards (zunt: its
// settings, which name the catalogue) also holds a lock in that folder, so
// they find each other; the later one can't bring the other's window up then,
// but it still ends. That folder is locked twice, by a lock file in it and
// by the folder itself: a folder that can't be written (a read-only mount)
// and holds no lock file can still be locked, so the gate holds there too.
// The folder's own lock stands for every application that guards it.
class CInstanceGate
{
public:
    explicit CInstanceGate(QString applicationName, const QString& guardedFolder = QString());
    ~CInstanceGate();
    CInstanceGate(const CInstanceGate&) = delete;
    CInstanceGate& operator=(const CInstanceGate&) = delete;

    // True when another instance of the application holds the gate. When
    // none does, this process takes it (held until it ends), so a start at
    // the same instant finds this one.
    bool FindRunningInstance();
    // Publishes this instance with its main window (none yet: a second call
    // gives it later), unless another one runs. The listener lives until the
    // application object ends.
    bool RegisterThisInstance(QWidget* mainWindow);
    // Asks the running instance to show its window; true when it did. An
    // instance that has just taken the gate is waited for a few seconds.
    bool BringRunningInstanceToFront();

    // Gives back every gate lock this process holds. A start turned away
    // does so before it tells the user, so that while its message is open a
    // start after the running instance ended is not turned away by it.
    void Release();

    // Called in the first instance after it brought its window to the front.
    static void setActivationObserver(std::function<void()> observer);

private:
    bool otherHoldsGate() const;

    QString m_path;
    QString m_lockPath;
    QString m_guardedFolder;
    QString m_guardLockPath; // in the guarded folder; empty when none was given
};

#pragma once

#include "core/thread/Thread.h"

// Qt
#include <QString>
#include <QStringList>

// System
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;

// The change watch of one folder tree: one thread on one inotify descriptor.
// Linux watches a folder's own entries only, never a whole subtree, so each
// watch entry of the tree (a drive or the root folder) hands over every
// folder it shows, and a change in any of them is reported for that entry.
//
// A change is posted to the receiver as WM_USER with the entry's id. Changes
// are collected per entry until the folder has been quiet for a moment (or a
// longest wait has passed), so a burst of new files gives a few refreshes.
// Ids are never reused; an entry removed before its change is posted posts
// nothing.
class FolderWatcher
{
    class WatchThread;

public:
    using ActiveTest = std::function<bool()>;

    // `active` is asked on every change: a change seen while it answers false
    // is dropped and the watch goes on.
    FolderWatcher(QObject* receiver, ActiveTest active);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Opens the descriptor and starts the thread; false when the system has
    // no inotify left for us (the tree then simply shows no changes).
    bool start();
    bool isRunning() const;

    // With files shown, file names count as changes too; else only folders.
    void setWatchFiles(bool files) { m_watchFiles = files; }
    void setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

    // Replaces the folders watched for one entry.
    void setEntryFolders(int id, const QStringList& folders);
    void removeEntry(int id);
    void removeAll();

    // Distinct kernel watches held now.
    int watchCount() const;

private:
    std::uint32_t run(WatchThread& thread);
    void readEvents();
    void dropDescriptor(int wd);
    void postDue(std::chrono::steady_clock::time_point now, int& timeoutMs);

    struct Pending
    {
        std::chrono::steady_clock::time_point first;
        std::chrono::steady_clock::time_point last;
    };

    QObject* m_receiver;
    ActiveTest m_active;
    int m_fd = -1;
    int m_wakeFd = -1;
    std::unique_ptr<WatchThread> m_thread;
    std::atomic<bool> m_watchFiles{true};
    std::atomic<int> m_quietMs{150};
    std::atomic<int> m_longestMs{1000};

    // Guards the maps below; the UI thread changes them, the watch thread
    // reads them for each event and keeps the pending list.
    mutable std::mutex m_mutex;
    std::map<int, std::map<QString, int>> m_entries; // id -> folder -> watch descriptor
    std::map<int, std::map<int, int>> m_descriptors; // watch descriptor -> id -> uses
    std::map<int, Pending> m_pending;                // id -> when its changes came
};

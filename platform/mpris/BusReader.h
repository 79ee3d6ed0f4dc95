// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <utility>

class QDBusPendingCallWatcher;

namespace platform::mpris {

// What the reader's thread makes of a message: the work left for the GUI thread (empty: none).
using HandOver = std::function<void()>;

// How the reader's thread reads each signal the backend listens to. Each runs there, must touch nothing
// of the GUI thread's, and returns what the GUI thread is to do with the result.
struct SignalReaders {
    std::function<HandOver(const QString& name, const QString& oldOwner, const QString& newOwner)> ownerChanged;
    std::function<HandOver(const QDBusMessage&)> propertiesChanged;
    std::function<HandOver(const QDBusMessage&)> seeked;
    std::function<HandOver(const QDBusMessage&)> trackListChanged;
};

class BusInbox;

// Reads what reaches the player backend from the bus (the players' signals, the bus's owner changes and
// the answers to every call) on a thread of its own, and hands the GUI thread only what was made of it.
// Qt D-Bus decodes a structured argument where it is read: a player's Metadata of a million artists costs
// 100-170 ms to turn into a dictionary, which the display must not wait for. Everything read is handed over
// in the order the bus delivered it, signals and answers alike, so a player's signals, its owner changes and
// the answers to what was asked of it are applied as they were sent.
class BusReader final {
public:
    // On the GUI thread. What is read is handed over to `receiver`'s thread; it outlives the reader.
    BusReader(QObject* receiver, SignalReaders readers);
    // Stops the thread: nothing read after this is handed over, nothing arrives into a destroyed object.
    ~BusReader();
    BusReader(const BusReader&) = delete;
    BusReader& operator=(const BusReader&) = delete;

    // What the bus's signals are connected to (QDBusConnection::connect, with the slots below): they run on
    // the reader's thread.
    QObject* inbox() const;
    // Where the reading is done (test aid).
    const QThread* thread() const { return &thread_; }

    // The answer to `call`: `read` runs on the reader's thread with the reply and must touch nothing of the
    // GUI thread's; what it returns is given to `then` on the GUI thread, in order with the signals.
    template <typename Read, typename Then> void watch(const QDBusPendingCall& call, Read read, Then then)
    {
        watchCall(call, [read = std::move(read), then = std::move(then)](const QDBusMessage& reply) -> HandOver {
            return [then, value = read(reply)] { then(value); };
        });
    }

    // The bus name an owner's messages are logged under, while it has one.
    void nameOwner(const QString& owner, const QString& busName);
    void forgetOwner(const QString& owner);
    // From any thread: that name, or the owner's unique name.
    QString labelOf(const QString& owner) const;

    // Waits for the reader's thread to read what the bus has queued for it before now (test aid; nothing waits
    // there for the GUI thread, and it reads in order).
    void awaitRead() const;
    // Everything the bus had delivered to the reader's thread before this call has been read and applied on
    // the GUI thread (test aid: it waits as awaitRead does).
    bool caughtUp() const
    {
        awaitRead();
        return handedOver_.load() == 0;
    }

private:
    friend class BusInbox;
    void watchCall(const QDBusPendingCall& call, std::function<HandOver(const QDBusMessage&)> read);
    // From the reader's thread: `work` runs on the GUI thread after everything handed over before it.
    void handOver(HandOver work);
    void answered(QDBusPendingCallWatcher* call, const std::function<HandOver(const QDBusMessage&)>& read);

    QObject* receiver_;
    const SignalReaders readers_;
    QThread thread_;
    BusInbox* inbox_ = nullptr; // lives on thread_, deleted once it has ended
    std::atomic<bool> stopping_ {false};

    mutable QMutex mutex_; // labels_ and watching_, shared with the reader's thread
    std::map<QString, QString> labels_;
    std::set<QDBusPendingCallWatcher*> watching_;

    std::atomic<int> handedOver_ {0}; // results on their way to the GUI thread
};

// The reader's object on its thread: the bus's signals are delivered to its slots there.
class BusInbox final : public QObject {
    Q_OBJECT
public:
    explicit BusInbox(BusReader& reader)
        : reader_(reader)
    {
    }
    ~BusInbox() override;

public slots:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onPropertiesChanged(const QDBusMessage& message);
    void onSeeked(const QDBusMessage& message);
    void onTrackListChanged(const QDBusMessage& message);

private:
    void read(const std::function<HandOver(const QDBusMessage&)>& reader, const QDBusMessage& message);

    BusReader& reader_;
};

} // namespace platform::mpris

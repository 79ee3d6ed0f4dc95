// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/BusReader.h"

#include <QDBusPendingCallWatcher>
#include <QMutexLocker>

namespace platform::mpris {

BusReader::BusReader(QObject* receiver, SignalReaders readers)
    : receiver_(receiver)
    , readers_(std::move(readers))
{
    thread_.setObjectName(QStringLiteral("ravezavo-mpris-reader"));
    inbox_ = new BusInbox(*this);
    inbox_->moveToThread(&thread_);
    thread_.start();
}

BusReader::~BusReader()
{
    // What is still queued is not read; a message being read now is finished but not handed over.
    stopping_.store(true, std::memory_order_relaxed);
    thread_.quit();
    thread_.wait();
    // Its thread has ended: nothing runs there any more.
    delete inbox_;
}

QObject* BusReader::inbox() const
{
    return inbox_;
}

void BusReader::watchCall(const QDBusPendingCall& call, std::function<HandOver(const QDBusMessage&)> read)
{
    // Made here and moved at once, so that the answer is queued on the reader's thread as it arrives, behind
    // the signals that came before it and ahead of those after: an answer read later than that could undo
    // a newer signal.
    auto* watcher = new QDBusPendingCallWatcher(call);
    {
        const QMutexLocker lock(&mutex_);
        watching_.insert(watcher);
    }
    // Kept until it is gone: one whose deletion the thread's end overtook is deleted with the inbox.
    QObject::connect(watcher, &QObject::destroyed, [this, watcher] {
        const QMutexLocker lock(&mutex_);
        watching_.erase(watcher);
    });
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, inbox_,
        [this, read = std::move(read)](QDBusPendingCallWatcher* finished) { answered(finished, read); });
    watcher->moveToThread(&thread_);
}

void BusReader::answered(QDBusPendingCallWatcher* call, const std::function<HandOver(const QDBusMessage&)>& read)
{
    call->deleteLater();
    if (!stopping_.load(std::memory_order_relaxed))
        handOver(read(call->reply()));
}

void BusReader::handOver(HandOver work)
{
    if (!work || stopping_.load(std::memory_order_relaxed))
        return;
    ++handedOver_;
    // The receiver owns the reader: what is still queued for it when both go is dropped with it.
    QMetaObject::invokeMethod(
        receiver_,
        [this, work = std::move(work)] {
            --handedOver_;
            work();
        },
        Qt::QueuedConnection);
}

void BusReader::nameOwner(const QString& owner, const QString& busName)
{
    const QMutexLocker lock(&mutex_);
    labels_.try_emplace(owner, busName);
}

void BusReader::forgetOwner(const QString& owner)
{
    const QMutexLocker lock(&mutex_);
    labels_.erase(owner);
}

QString BusReader::labelOf(const QString& owner) const
{
    const QMutexLocker lock(&mutex_);
    const auto found = labels_.find(owner);
    return found != labels_.end() ? found->second : owner;
}

void BusReader::awaitRead() const
{
    QMetaObject::invokeMethod(
        inbox_, [] {}, Qt::BlockingQueuedConnection);
}

BusInbox::~BusInbox()
{
    // The watchers still there: answers never given, or given as the thread ended.
    std::set<QDBusPendingCallWatcher*> left;
    {
        const QMutexLocker lock(&reader_.mutex_);
        left.swap(reader_.watching_);
    }
    for (QDBusPendingCallWatcher* call : left)
        delete call;
}

void BusInbox::onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    if (!reader_.stopping_.load(std::memory_order_relaxed) && reader_.readers_.ownerChanged)
        reader_.handOver(reader_.readers_.ownerChanged(name, oldOwner, newOwner));
}

void BusInbox::onPropertiesChanged(const QDBusMessage& message)
{
    read(reader_.readers_.propertiesChanged, message);
}

void BusInbox::onSeeked(const QDBusMessage& message)
{
    read(reader_.readers_.seeked, message);
}

void BusInbox::onTrackListChanged(const QDBusMessage& message)
{
    read(reader_.readers_.trackListChanged, message);
}

void BusInbox::read(const std::function<HandOver(const QDBusMessage&)>& reader, const QDBusMessage& message)
{
    if (!reader_.stopping_.load(std::memory_order_relaxed) && reader)
        reader_.handOver(reader(message));
}

} // namespace platform::mpris

#pragma once
// A bounded queue with one lock and two conditions (room, data).
//
// put() appends a copy; when the queue already holds capacity or more items
// it first waits once for room and then appends in any case. After appending
// it signals data when the queue holds at least the threshold. take() waits
// once for data when empty and returns a default item if still empty; it
// signals room when it leaves fewer than the threshold or nothing queued. With
// threshold 0 a producer that found the queue full resumes only once the
// consumer has taken everything, which slows the sender down rather than
// dropping packets.

#include <QAtomicInt>
#include <QMutex>
#include <QQueue>
#include <QWaitCondition>

#include <climits>

namespace av {

template <typename T>
class BlockingQueue {
public:
    explicit BlockingQueue(int capacity, int threshold = 0) : capacity_(capacity), threshold_(threshold) {}

    void put(const T &item)
    {
        QMutexLocker lock(&mutex_);
        if (queue_.size() >= capacity_) {
            ++blockedPuts_;
            room_.wait(&mutex_);
        }
        queue_.enqueue(item);
        if (queue_.size() >= threshold_ && !queue_.isEmpty())
            data_.wakeAll();
    }

    // timeoutMs < 0 waits without limit.
    T take(long timeoutMs = -1)
    {
        QMutexLocker lock(&mutex_);
        if (queue_.isEmpty())
            data_.wait(&mutex_, timeoutMs < 0 ? ULONG_MAX : static_cast<unsigned long>(timeoutMs));
        return dequeueLocked();
    }

    // Waits for an item until `stopped` reads non-zero (a default item then). The
    // flag is read under the queue's lock: a stop that sets it and then calls
    // wakeConsumers() is never missed, so the consumer needs no bounded wait.
    T takeUnlessStopped(const QAtomicInt &stopped)
    {
        QMutexLocker lock(&mutex_);
        while (queue_.isEmpty() && !stopped.loadAcquire())
            data_.wait(&mutex_);
        return dequeueLocked();
    }

    void clear()
    {
        QMutexLocker lock(&mutex_);
        queue_.clear();
        room_.wakeAll();
    }

    // Wakes a consumer waiting in take() (it returns a default item).
    void wakeConsumers()
    {
        QMutexLocker lock(&mutex_);
        data_.wakeAll();
    }

    int size() const
    {
        QMutexLocker lock(&mutex_);
        return queue_.size();
    }
    int capacity() const { return capacity_; }
    // How many puts found the queue full and had to wait (for diagnostics).
    int blockedPuts() const
    {
        QMutexLocker lock(&mutex_);
        return blockedPuts_;
    }

private:
    T dequeueLocked()
    {
        if (queue_.isEmpty())
            return T();
        T item = queue_.dequeue();
        if (queue_.size() < threshold_ || queue_.isEmpty())
            room_.wakeAll();
        return item;
    }

    mutable QMutex mutex_;
    QWaitCondition room_;
    QWaitCondition data_;
    QQueue<T> queue_;
    const int capacity_;
    const int threshold_;
    int blockedPuts_ = 0;
};

} // namespace av

#pragma once
#include <QString>

namespace platform {

// A named block of memory shared by the processes of one user, kept as a file in
// runtimeDir(). It behaves like a named section of the system the client was
// designed for: the block lives while at least one process holds it; once the last
// holder is gone (ended normally or killed) the next create() starts it afresh.
// Liveness, the cross-process lock and the marks are open-file-description locks,
// which the kernel drops when a holder dies, so a crashed holder never locks later
// starts out.
class SharedSegment
{
public:
    enum Error { NoError, AlreadyExists, NotFound, SystemError };

    explicit SharedSegment(const QString &key);
    ~SharedSegment();
    SharedSegment(const SharedSegment &) = delete;
    SharedSegment &operator=(const SharedSegment &) = delete;

    QString key() const { return mKey; }
    QString filePath() const { return mPath; }

    // Creates a zero-filled block of size bytes; fails with AlreadyExists while
    // another process holds a block of this key.
    bool create(int size);
    // Joins a block that a live process holds; NotFound when there is none.
    bool attach();
    void detach();
    bool isAttached() const { return mData != nullptr; }

    void *data() const { return mData; }
    const void *constData() const { return mData; }
    // The size mapped at attach or create (0 when not attached).
    int size() const { return mSize; }
    // The size the block has now: another process may have cut its file since the
    // attach, and bytes past its end must not be read. At most size().
    int currentSize() const;

    // Cross-process mutual exclusion around reads and changes of the block.
    bool lock();
    // As lock(), but gives up after timeoutMs: false when the lock stays taken.
    bool lock(int timeoutMs);
    bool unlock();

    // A mark is an exclusive claim that ends with its holder (e.g. "a primary runs").
    bool claimMark(int index);
    void releaseMark(int index);
    bool markHeldByOther(int index) const;

    Error error() const { return mError; }
    QString errorString() const { return mErrorString; }

private:
    bool fail(Error e, const QString &text);

    QString mKey;
    QString mPath;
    int mFd = -1;
    void *mData = nullptr;
    int mSize = 0;
    Error mError = NoError;
    QString mErrorString;
};

} // namespace platform

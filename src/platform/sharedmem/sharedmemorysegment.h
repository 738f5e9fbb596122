#pragma once
#include <QString>

namespace platform {

// A named block of memory shared between processes of the same user. It is a file in
// the per-user runtime folder (XDG_RUNTIME_DIR, else the temporary folder), mapped into
// memory; the lock is an advisory lock on that file, so a process that dies holding it
// locks nobody out.
class SharedMemorySegment
{
public:
    explicit SharedMemorySegment(const QString &name);
    ~SharedMemorySegment();
    SharedMemorySegment(const SharedMemorySegment &) = delete;
    SharedMemorySegment &operator=(const SharedMemorySegment &) = delete;

    // Makes a new segment of size bytes (zero-filled), replacing one of the same name;
    // the creator removes it again when it is destroyed.
    bool create(int size);
    // Maps an existing segment; false when there is none.
    bool attach();
    void detach();
    bool isAttached() const { return m_data != nullptr; }

    // The size mapped at attach or create (0 when not attached).
    int size() const { return m_size; }
    // The size the segment has now: another process may have cut it since the attach,
    // and bytes past its end must not be read. At most size(); 0 when not attached.
    int currentSize() const;
    void *data() { return m_data; }
    const void *constData() const { return m_data; }

    bool lock();
    // As lock(), but gives up after timeoutMs: false when the lock stays taken.
    bool lock(int timeoutMs);
    void unlock();

    QString path() const { return m_path; }

    // Tests move the folder; an empty text restores the default.
    static void setFolder(const QString &folder);

private:
    bool map(int fd);

    QString m_path;
    int m_fd = -1;
    void *m_data = nullptr;
    int m_size = 0;
    bool m_creator = false;
};

} // namespace platform

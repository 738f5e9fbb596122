#pragma once
// What the process prints on one of its standard streams (1 or 2) while it lives:
// the stream is sent to a temporary file until finish().
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

struct OutputCapture {
    FILE *stream;
    int fd;
    int saved = -1;
    QTemporaryFile file;
    explicit OutputCapture(int which) : stream(which == 1 ? stdout : stderr), fd(which)
    {
        file.open();
        fflush(stream);
        saved = dup(fd);
        dup2(file.handle(), fd);
    }
    ~OutputCapture() { restore(); }
    QByteArray finish()
    {
        restore();
        file.seek(0);
        return file.readAll();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        fflush(stream);
        dup2(saved, fd);
        close(saved);
        saved = -1;
    }
};

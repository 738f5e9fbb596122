#pragma once
// receiver-sim's pushing role: it plays the receiver that pushes its screen
// (or camera) and sound to a PC's receiving service, as for TV mirror.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <atomic>

struct PushOptions {
    QHostAddress pc;                 // null: no push
    QHostAddress source;             // the receiver's own address to push from; null: the system picks
    quint16 rtspPort = 51040;
    quint16 mirrorPort = 51030;
    QString publicKeyFile;           // PEM of the PC service's public key; empty: challenge not checked
    QByteArray hardwareAddress;      // 6 bytes the PC service is configured with
    int width = 1280, height = 720, fps = 30;
    int seconds = 10;
    bool camera = false;             // push as the camera (512/513) instead of the screen (256/257)
    bool sound = true;               // RTP PCM beside the picture
    const std::atomic_bool *stop = nullptr; // set: end the push early
};

// Runs one whole pushing session: OPTIONS with the challenge, SETUP, the
// picture (and sound) for the given time, TEARDOWN. Returns 0 on success;
// prints what it does on stdout and errors on stderr.
int runPush(const PushOptions &options);

#pragma once
// One compressed packet: its own copy of the payload, so the producer's
// buffer may be reused as soon as the packet is queued.

#include <QByteArray>

namespace av {

class Packet {
public:
    Packet() = default;
    // Copies length bytes from data.
    static Packet fromData(const void *data, int length);

    bool isValid() const { return valid_; }
    const QByteArray &data() const { return data_; }
    int size() const { return data_.size(); }

private:
    QByteArray data_;
    bool valid_ = false;
};

} // namespace av

#pragma once
// The receiving service's configuration as the tests and benchmarks start it:
// a run-time key's private half, the test hardware address, the address the
// servers bind and their ports (0: any free one). No handlers: the caller (or
// the media router) installs its own.

#include "receiving/service/raop_service.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cstring>

inline QByteArray testHardwareAddress() { return QByteArray::fromHex("025043000001"); }

inline raop_service_config serviceConfig(const QByteArray &pem, quint32 bindAddress, quint16 rtspPort,
                                         quint16 mirrorPort)
{
    raop_service_config c;
    c.key_pem = pem.toStdString();
    const QByteArray hw = testHardwareAddress();
    memcpy(c.hwaddr, hw.constData(), size_t(hw.size()));
    c.hwaddr_len = hw.size();
    c.bind_address_be = htonl(bindAddress);
    c.rtsp_port = rtspPort;
    c.mirror_port = mirrorPort;
    return c;
}

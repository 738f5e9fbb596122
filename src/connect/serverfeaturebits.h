#pragma once
#include <QString>
#include <QtGlobal>

// The receiver's feature word, from server information or a discovery reply.
class ServerFeatureBits
{
public:
    enum Bit {
        PasswordRequired = 6,
        Professional = 8,
        WindowsReceiver = 9,
        JsonControlChannel = 20,
        PreviewV2 = 21,
        AlwaysQuery = 24,
        DynamicPorts = 28,
    };

    ServerFeatureBits() = default;
    explicit ServerFeatureBits(qint32 word) : m_word(word) {}

    // Hexadecimal text with or without "0x"; anything that is not a signed
    // 32-bit hexadecimal number counts as 0.
    static ServerFeatureBits fromText(const QString &text);

    qint32 word() const { return m_word; }
    bool has(Bit bit) const { return (quint32(m_word) >> int(bit)) & 1u; }

    bool havePassword() const { return has(PasswordRequired); }
    bool isProVersion() const { return has(Professional); }
    bool isWindows() const { return has(WindowsReceiver); }
    bool isTessmorPro() const { return has(JsonControlChannel); }
    bool isPreviewV2() const { return has(PreviewV2); }
    bool isDynamicPort() const { return has(DynamicPorts); }
    bool needsServerQuery() const { return has(AlwaysQuery) || has(DynamicPorts); }

private:
    qint32 m_word = 0;
};

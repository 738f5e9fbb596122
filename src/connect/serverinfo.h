#pragma once
#include "connect/receiverproducttype.h"
#include "connect/serverfeaturebits.h"

#include <QByteArray>
#include <QString>

// A receiver's answer to getServerInfo: a JSON object.
class ServerInfo
{
public:
    static ServerInfo parse(const QByteArray &reply);

    bool isObject() const { return m_object; }
    // Usable only with both "name" and "feature".
    bool isUsable() const { return m_object && m_hasName && m_hasFeature; }

    QString name() const { return m_name; }
    QString featureText() const { return m_feature; }
    ServerFeatureBits features() const { return ServerFeatureBits::fromText(m_feature); }
    QString productTypeText() const { return m_productTypeText; }
    QString extraInfo() const { return m_extraInfo; }
    int lite() const { return m_lite; }
    int versionFeature() const { return m_versionFeature; }

    // A ReceiverProductType: ProductB2B for "TavnLTV B2B", ProductB2C for "TavnLTV B2C", else
    // ProductUnknown.
    int productType() const;
    // productType, then "lite" 1 gives ProductLite, then "versionFeature" 2 gives
    // ProductFeatureV2.
    int productTypeWithVariants() const;

private:
    bool m_object = false;
    bool m_hasName = false;
    bool m_hasFeature = false;
    bool m_hasProductType = false;
    QString m_name;
    QString m_feature;
    QString m_productTypeText;
    QString m_extraInfo;
    int m_lite = 0;
    int m_versionFeature = 0;
};

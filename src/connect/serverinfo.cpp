/*
 * Turns a receiver's JSON reply into a ServerInfo. parse() fills the object in one pass; a reply
 * that is not a JSON object gives the default one, for which isObject() and isUsable() are false.
 * Presence is recorded apart from the values, so an empty "name" still counts as present.
 */
#include "connect/serverinfo.h"
#include "shell/jsonvalue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {
QString textValue(const QJsonValue &v)
{
    QString t;
    switch (v.type()) {
    case QJsonValue::String:
        t = v.toString();
        break;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are written without an exponent: 1234567 stays "1234567", where the double
        // form would give "1.23457e+06".
        t = (d == qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
        break;
    }
    case QJsonValue::Bool:
        t = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    default:
        break;
    }
    return t.remove(QLatin1Char('"'));
}
} // namespace

ServerInfo ServerInfo::parse(const QByteArray &reply)
{
    ServerInfo info;
    const int zero = reply.indexOf('\0');
    // Only the bytes before the first zero are parsed, so padding after the object does not spoil
    // the reply.
    const QByteArray text = zero < 0 ? reply : reply.left(zero);
    QJsonParseError error;
    const QJsonDocument doc = jsonFromNetwork(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return info;
    const QJsonObject o = doc.object();
    info.m_object = true;
    info.m_hasName = o.contains(QLatin1String("name"));
    info.m_hasFeature = o.contains(QLatin1String("feature"));
    info.m_hasProductType = o.contains(QLatin1String("productType"));
    info.m_name = textValue(o.value(QLatin1String("name")));
    info.m_feature = textValue(o.value(QLatin1String("feature")));
    info.m_productTypeText = textValue(o.value(QLatin1String("productType")));
    info.m_extraInfo = textValue(o.value(QLatin1String("extraInfo")));
    info.m_lite = jsonToInt(o.value(QLatin1String("lite")));
    info.m_versionFeature = jsonToInt(o.value(QLatin1String("versionFeature")));
    return info;
}

int ServerInfo::productType() const
{
    if (!m_hasProductType)
        return ProductUnknown;
    if (m_productTypeText.contains(QLatin1String("TavnLTV B2B")))
        return ProductB2B;
    if (m_productTypeText.contains(QLatin1String("TavnLTV B2C")))
        return ProductB2C;
    return ProductUnknown;
}

// The later test wins: "lite" 1 with "versionFeature" 2 gives ProductFeatureV2, even when
// productType() found nothing.
int ServerInfo::productTypeWithVariants() const
{
    int type = productType();
    if (m_lite == 1)
        type = ProductLite;
    if (m_versionFeature == 2)
        type = ProductFeatureV2;
    return type;
}

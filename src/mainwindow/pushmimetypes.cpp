/*
 * Turns a file suffix into the MIME type announced for a pushed file. The rows are a plain
 * constant array, copied on the first call into a hash that later calls share. A lookup puts a dot
 * before the suffix and lowers its case, so the rows have to be written in that form to be found.
 */
#include "mainwindow/pushmimetypes.h"

#include <QHash>

namespace {
// One extension and its type. The extension needs its leading dot and lower-case letters; a row
// written as "MP4" or ".MP4" would never match.
struct Row
{
    const char *extension;
    const char *type;
};
// First row of an extension wins; the receiver knows these types.
const Row kRows[] = {
    {".mp1", "audio/cedara"},
    {".mp2", "audio/cedara"},
    {".ra", "audio/cedara"},
    {".m4r", "audio/cedara"},
    {".omg", "audio/cedara"},
    {".dts", "audio/cedara"},
    {".ac3", "audio/cedara"},
    {".flac", "audio/cedara"},
    {".ape", "audio/cedara"},
    {".fl", "application/x-android-drm-fl"},
    {".flv", "video/cedarx"},
    {".f4v", "video/cedarx"},
    {".vob", "video/cedarx"},
    {".pmp", "video/cedarx"},
    {".3dm", "video/cedarx"},
    {".3dv", "video/cedarx"},
    {".3gp", "video/3gpp"},
    {".3gpp", "video/3gpp"},
    {".3g2", "video/3gpp2"},
    {".3gpp2", "video/3gpp2"},
    {".apk", "application/vnd.android.package-archive"},
    {".asf", "video/x-ms-asf"},
    {".aac", "audio/aac"},
    {".amr", "audio/amr"},
    {".awb", "audio/amr-wb"},
    {".avi", "video/x-msvideo"},
    {".bmp", "image/bmp"},
    {".c", "text/plain"},
    {".conf", "text/plain"},
    {".cpp", "text/plain"},
    {".h", "text/plain"},
    {".java", "text/plain"},
    {".log", "text/plain"},
    {".prop", "text/plain"},
    {".rc", "text/plain"},
    {".sh", "text/plain"},
    {".txt", "text/plain"},
    {".xml", "text/plain"},
    {".csv", "text/csv"},
    {".doc", "application/msword"},
    {".docx", "application/msword"},
    {".xls", "application/msexcel"},
    {".xlsx", "application/msexcel"},
    {".epub", "application/epub"},
    {".fb2", "application/fb2"},
    {".gif", "image/gif"},
    {".gtar", "application/x-gtar"},
    {".gz", "application/x-gzip"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".png", "image/png"},
    {".js", "application/x-javascript"},
    {".m3u", "audio/x-mpegurl"},
    {".m4a", "audio/mp4a-latm"},
    {".m4b", "audio/mp4a-latm"},
    {".m4p", "audio/mp4a-latm"},
    {".m4u", "video/vnd.mpegurl"},
    {".m4v", "video/x-m4v"},
    {".mov", "video/quicktime"},
    {".mp3", "audio/x-mpeg"},
    {".ogg", "audio/x-mpeg"},
    {".oga", "audio/x-mpeg"},
    {".mp4", "video/mp4"},
    {".mpg4", "video/mp4"},
    {".mpc", "application/vnd.mpohun.certificate"},
    {".mpe", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".mpga", "audio/mpeg"},
    {".msg", "application/vnd.ms-outlook"},
    {".mka", "audio/x-matroska"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".xmf", "audio/midi"},
    {".rtttl", "audio/midi"},
    {".rtx", "audio/midi"},
    {".ota", "audio/midi"},
    {".mxmf", "audio/midi"},
    {".pls", "audio/x-scpls"},
    {".m3u8", "application/vnd.apple.mpegurl"},
    {".smf", "audio/sp-midi"},
    {".imy", "audio/imelody"},
    {".ogv", "video/ogg"},
    {".pdf", "application/pdf"},
    {".pps", "application/vnd.ms-powerpoint"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.ms-powerpoint"},
    {".ram", "audio/x-pn-realaudio"},
    {".rm", "audio/x-pn-realaudio"},
    {".rar", "application/x-rar-compressed"},
    {".rmvb", "video/vnd.rn-realvideo"},
    {".rtf", "application/rtf"},
    {".tar", "application/x-tar"},
    {".tgz", "application/x-compressed"},
    {".ts", "video/mp2ts"},
    {".tp", "video/mp2ts"},
    {".m2ts", "video/mp2ts"},
    {".wav", "audio/x-wav"},
    {".wma", "audio/x-ms-wma"},
    {".webm", "video/webm"},
    {".wmv", "video/x-ms-wmv"},
    {".wbmp", "image/vnd.wap.wbmp"},
    {".webp", "image/webp"},
    {".wps", "application/vnd.ms-works"},
    {".wpl", "application/vnd.ms-wpl"},
    {".z", "application/x-compress"},
    {".zip", "application/zip"},
    {".mkv", "video/*"},
};
} // namespace

QString pushMimeTypeForSuffix(const QString &suffix)
{
    // Built once, on the first call; C++ makes other threads wait until this initialisation is
    // done. Afterwards the table is const and just read.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // The contains check is what lets the first row win, since insert alone would replace the
        // earlier type. To override a type, change its row or put the new one above it.
        for (const Row &row : kRows)
            if (!t.contains(QLatin1String(row.extension)))
                t.insert(QLatin1String(row.extension), QLatin1String(row.type));
        return t;
    }();
    // Without this an empty suffix would be looked up as a lone dot. A file without a suffix gives
    // a null string.
    if (suffix.isEmpty())
        return QString();
    // The suffix comes without its dot: "MP4" becomes ".mp4" and gives "video/mp4", while ".mp4"
    // would become "..mp4" and miss. A suffix with no row gives an empty string, the same as no
    // suffix, so the caller has to handle that case. Compound suffixes are not split: "tar.gz"
    // finds nothing, "gz" does.
    return table.value(QLatin1Char('.') + suffix.toLower());
}

/*
 * Encodes H.264 through the Media SDK when PC_HAVE_MFX is defined; otherwise stubs report failure.
 * The constructor finds an implementation and its version, and init opens a session with them,
 * settles the input format, sizes the surface pools and reads back the parameter sets. Each frame
 * is copied into an unlocked surface, run through VPP where that path was chosen, and passed to
 * State::submit, which waits for the access unit and copies it out. All of this shares State, so
 * init must succeed before a frame is encoded, and close takes it down again.
 */
#include "sender/encoder/qsvencoderimpl.h"

#include "sender/encoder/qsvparams.h"
#include "sender/encoder/qsvsession.h"
#include "shell/logging/qslog.h"

#include <QThread>

#include <cstring>
#include <vector>

#ifdef PC_HAVE_MFX
#include <mfxvideo++.h>

// A macro, so that __LINE__ is the line of the failing call.
#define QSV_FAIL(sts) printMfxStatus((sts), "encoder/qsvencoderimpl", __LINE__)

namespace {
// One system-memory frame the application writes into.
struct SystemSurface
{
    mfxFrameSurface1 surface{};
    // surface.Data points into this buffer, so it must keep its size while the surface is in use.
    std::vector<mfxU8> memory;
};

// Allocates zeroed memory for one frame of this format and points the surface's channels into it.
void bindSurface(SystemSurface &s, const mfxFrameInfo &info)
{
    s.surface.Info = info;
    const int w = info.Width, h = info.Height;
    if (info.FourCC == MFX_FOURCC_RGB4) {
        s.memory.assign(size_t(w) * size_t(h) * 4, 0);
        const mfxU32 pitch = mfxU32(w) * 4;
        // The SDK splits the pitch into two 16-bit halves. A row of 16384 pixels takes 65536
        // bytes, stored as high 1 and low 0; pitchOf puts them together again.
        s.surface.Data.PitchHigh = mfxU16(pitch >> 16);
        s.surface.Data.PitchLow = mfxU16(pitch & 0xffff);
        // RGB4 lies in memory as blue, green, red, alpha, the order of the incoming image, so
        // encodeBgra can copy whole rows starting at B.
        s.surface.Data.B = s.memory.data();
        s.surface.Data.G = s.surface.Data.B + 1;
        s.surface.Data.R = s.surface.Data.B + 2;
        s.surface.Data.A = s.surface.Data.B + 3;
    } else {
        // NV12 needs one and a half bytes per pixel: 1920 x 1088 takes 2088960 bytes of luma and
        // half as much chroma, 3133440 in all.
        const int aw = qsv::alignUp(w, 32), ah = qsv::alignUp(h, 32);
        s.memory.assign(size_t(aw) * size_t(ah) * 3 / 2, 0);
        s.surface.Data.PitchHigh = mfxU16(mfxU32(aw) >> 16);
        s.surface.Data.PitchLow = mfxU16(mfxU32(aw) & 0xffff);
        s.surface.Data.Y = s.memory.data();
        // Chroma starts after the aligned rows, not after info.Height rows. U and V alternate,
        // hence V one byte further on.
        s.surface.Data.UV = s.memory.data() + size_t(aw) * size_t(ah);
        s.surface.Data.V = s.surface.Data.UV + 1;
    }
}

mfxU32 pitchOf(const mfxFrameSurface1 &s) { return (mfxU32(s.Data.PitchHigh) << 16) | s.Data.PitchLow; }

// Locked is the SDK's own count of its uses of a surface; writing into one that is still locked
// would corrupt a frame being processed. Returns null when all are taken, which the callers report
// as an allocation error instead of waiting.
SystemSurface *freeSurface(std::vector<SystemSurface> &pool)
{
    for (SystemSurface &s : pool) {
        if (s.surface.Data.Locked == 0)
            return &s;
    }
    return nullptr;
}
} // namespace

// Everything tied to one session. The encoder and VPP are created on the session and must be gone
// before it closes.
struct QSVEncoderImpl::State
{
    mfxIMPL impl = 0;
    mfxVersion version{};
    MFXVideoSession session;
    bool sessionOpen = false;
    MFXVideoENCODE *encoder = nullptr;
    MFXVideoVPP *vpp = nullptr;
    mfxVideoParam encParams{};
    mfxVideoParam vppParams{};
    // vppParams keeps pointers to these three, so they live beside it and not on init's stack.
    mfxExtVPPDoNotUse doNotUse{};
    mfxU32 doNotUseList[4] = {};
    mfxExtBuffer *vppExt[1] = {};
    bool useVpp = false;
    // Without VPP only encSurfaces is filled. With it, frames enter through vppInSurfaces, and
    // vppOutSurfaces serves both as VPP's output and as the encoder's input.
    std::vector<SystemSurface> encSurfaces, vppInSurfaces, vppOutSurfaces;
    // Data points into bitstreamMemory.
    mfxBitstream bitstream{};
    std::vector<mfxU8> bitstreamMemory;
    mfxU8 sps[100] = {}, pps[100] = {};
    mfxU16 spsLength = 0, ppsLength = 0;

    // Starts from zero each time, because init calls it again with NV12 when the first format is
    // turned down.
    void fillEncoder(const QsvInitParams &p, quint32 fourcc)
    {
        std::memset(&encParams, 0, sizeof encParams);
        mfxInfoMFX &m = encParams.mfx;
        m.CodecId = MFX_CODEC_AVC;
        m.TargetUsage = p.targetUsage;
        m.RateControlMethod = MFX_RATECONTROL_VBR;
        m.TargetKbps = p.targetKbps;
        // A distance of 1 means no B-frames, so pictures leave in the order they came in and none
        // waits for a later one.
        m.GopRefDist = 1;
        m.GopOptFlag = MFX_GOP_STRICT;
        m.NumRefFrame = 1;
        m.NumSlice = 1;
        encParams.AsyncDepth = 1;
        const qsv::FrameLayout l = qsv::encoderFrameLayout(QSize(p.encodedWidth, p.encodedHeight), fourcc);
        m.FrameInfo.FourCC = fourcc;
        m.FrameInfo.ChromaFormat = mfxU16(l.chromaFormat);
        m.FrameInfo.FrameRateExtN = p.fps;
        m.FrameInfo.FrameRateExtD = p.fpsDenominator;
        m.FrameInfo.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
        // The crop is the visible picture; Width and Height are the allocated surface around it.
        m.FrameInfo.CropW = mfxU16(l.cropW);
        m.FrameInfo.CropH = mfxU16(l.cropH);
        m.FrameInfo.Width = mfxU16(l.width);
        m.FrameInfo.Height = mfxU16(l.height);
        encParams.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    }

    // Submits one surface and copies the access unit out. Only "more data" means no
    // output yet; every other error is the frame's failure.
    int submit(mfxFrameSurface1 *surface, unsigned char *output, int *outLength, bool keyFrame)
    {
        *outLength = 0;
        // Used only for a requested key frame. Otherwise a null control leaves the frame type to
        // the encoder.
        mfxEncodeCtrl ctrl{};
        ctrl.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR;
        mfxSyncPoint sync = nullptr;
        mfxStatus sts;
        for (;;) {
            sts = encoder->EncodeFrameAsync(keyFrame ? &ctrl : nullptr, surface, &bitstream, &sync);
            // Warnings are positive and errors negative. A warning without a sync point means
            // nothing was queued, so the same surface is submitted again, after 1 ms if the device
            // is busy. A warning with a sync point has produced output and goes on.
            if (sts > MFX_ERR_NONE && !sync) {
                if (sts == MFX_WRN_DEVICE_BUSY)
                    QThread::msleep(1);
                continue;
            }
            break;
        }
        // This status is itself negative, so it has to be tested before the general error check.
        // The caller sees success with a length of 0.
        if (sts == MFX_ERR_MORE_DATA)
            return 0;
        if (sts < MFX_ERR_NONE) {
            QSV_FAIL(sts);
            return sts;
        }
        // Blocks for up to 60000 ms, which makes each encode call synchronous.
        sts = session.SyncOperation(sync, 60000);
        if (sts < MFX_ERR_NONE) {
            QSV_FAIL(sts);
            return sts;
        }
        const int copied = qsv::copyAccessUnit(bitstream.Data + bitstream.DataOffset, bitstream.DataLength, output,
                                               outLength);
        if (copied < 0)
            QLOG_ERROR() << "encoded picture of" << bitstream.DataLength << "bytes does not fit the buffer";
        // The encoder appends behind DataLength. Resetting it, also when the copy failed, lets the
        // next access unit start at the front of the buffer.
        bitstream.DataLength = 0;
        bitstream.DataOffset = 0;
        return copied;
    }
};

// Probes with a short-lived session, hardware through VA-API first, then through any interface.
// The first attempt that opens decides: if its version is then found unsupported, the second is
// not tried.
QSVEncoderImpl::QSVEncoderImpl()
    : d(new State)
{
    struct Attempt { mfxIMPL impl; qsv::ProbePath path; const char *tag; };
    const Attempt attempts[] = {
        {MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI, qsv::ProbePath::Modern, "dx1: "},
        {MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_ANY, qsv::ProbePath::Fallback, "dx3: "},
    };
    for (const Attempt &a : attempts) {
        mfxVersion ver{};
        ver.Major = 1;
        ver.Minor = 0;
        MFXVideoSession probe;
        if (probe.Init(a.impl, &ver) != MFX_ERR_NONE)
            continue;
        // Version 1.0 was only the minimum asked for; this replaces it with the runtime's real
        // version, which init later requests.
        probe.QueryVersion(&ver);
        probe.Close();
        d->impl = a.impl;
        d->version = ver;
        m_supported = qsv::versionSupported(a.path, ver.Major, ver.Minor);
        QLOG_DEBUG() << a.tag << QStringLiteral("%1.%2").arg(ver.Major).arg(ver.Minor);
        return;
    }
}

QSVEncoderImpl::~QSVEncoderImpl() { close(); }

// Returns 0 or a negative status. An early return leaves what was built so far in State, for the
// next init, close or the destructor to release.
int QSVEncoderImpl::init(const QsvInitParams &p, int *inputMode)
{
    close();
    mfxStatus sts = initQsvSession(d->impl, d->version, d->session);
    if (sts < MFX_ERR_NONE)
        return sts;
    d->sessionOpen = true;
    d->encoder = new MFXVideoENCODE(d->session);

    quint32 fourcc = p.fourcc;
    d->fillEncoder(p, fourcc);
    // Only the status of the query counts; encParams keeps the values that were asked for.
    mfxVideoParam answer = d->encParams;
    sts = d->encoder->Query(&d->encParams, &answer);
    // On this first try any warning but the incompatible-parameter one also leads to NV12. On the
    // second only an error fails.
    if (sts != MFX_ERR_NONE && sts != MFX_WRN_INCOMPATIBLE_VIDEO_PARAM) {
        QLOG_DEBUG() << " switch to nv12";
        fourcc = qsv::kFourccNv12;
        d->fillEncoder(p, fourcc);
        answer = d->encParams;
        sts = d->encoder->Query(&d->encParams, &answer);
        if (sts < MFX_ERR_NONE) {
            QSV_FAIL(sts);
            return sts;
        }
    }
    // The mode tells QSVEncoder which call to use: 0 for encodeYuv with a picture it has
    // converted, 1 for encodeBgra.
    const qsv::InputPath path = qsv::chooseInputPath(fourcc, QSize(p.encodedWidth, p.encodedHeight));
    *inputMode = path == qsv::InputPath::SoftwareConversion ? 0 : 1;
    d->useVpp = path == qsv::InputPath::Vpp;

    mfxFrameAllocRequest encRequest{};
    sts = d->encoder->QueryIOSurf(&d->encParams, &encRequest);
    if (sts < MFX_ERR_NONE) {
        QSV_FAIL(sts);
        return sts;
    }
    // The encoder's suggestion plus the frames in flight: 3 suggested and an AsyncDepth of 1 make
    // 4.
    int encCount = encRequest.NumFrameSuggested + d->encParams.AsyncDepth;
    if (d->useVpp) {
        d->vpp = new MFXVideoVPP(d->session);
        mfxVideoParam &v = d->vppParams;
        std::memset(&v, 0, sizeof v);
        v.vpp.In.FourCC = MFX_FOURCC_RGB4;
        v.vpp.In.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
        v.vpp.In.CropW = p.sourceWidth;
        v.vpp.In.CropH = p.sourceHeight;
        // The surface is padded while the crop keeps the true size: a 1366 pixel wide source gets
        // a 1408 pixel wide surface.
        v.vpp.In.Width = mfxU16(qsv::alignUp(p.sourceWidth, 64));
        v.vpp.In.Height = mfxU16(qsv::alignUp(p.sourceHeight, 16));
        // The same nominal rate goes to input and output, so VPP converts no frame rate; the real
        // rate is in the encoder's parameters.
        v.vpp.In.FrameRateExtN = 60;
        v.vpp.In.FrameRateExtD = 1;
        v.vpp.In.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
        // Copies the finished input description, so In has to be complete here. The differing
        // crops below make VPP scale, and the differing FourCC makes it convert the colours.
        v.vpp.Out = v.vpp.In;
        v.vpp.Out.FourCC = MFX_FOURCC_NV12;
        v.vpp.Out.CropW = p.encodedWidth;
        v.vpp.Out.CropH = p.encodedHeight;
        v.vpp.Out.Width = d->encParams.mfx.FrameInfo.Width;
        v.vpp.Out.Height = mfxU16(qsv::alignUp(p.encodedHeight, 16));
        v.AsyncDepth = 1;
        v.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
        // Names the filters VPP must leave out, since the runtime may otherwise apply some by
        // default.
        d->doNotUse.Header.BufferId = MFX_EXTBUFF_VPP_DONOTUSE;
        d->doNotUse.Header.BufferSz = sizeof d->doNotUse;
        d->doNotUseList[0] = MFX_EXTBUFF_VPP_DENOISE;
        d->doNotUseList[1] = MFX_EXTBUFF_VPP_SCENE_ANALYSIS;
        d->doNotUseList[2] = MFX_EXTBUFF_VPP_DETAIL;
        d->doNotUseList[3] = MFX_EXTBUFF_VPP_PROCAMP;
        d->doNotUse.NumAlg = 4;
        d->doNotUse.AlgList = d->doNotUseList;
        d->vppExt[0] = &d->doNotUse.Header;
        v.ExtParam = d->vppExt;
        v.NumExtParam = 1;
        sts = d->vpp->Init(&v);
        if (sts < MFX_ERR_NONE && sts != MFX_WRN_PARTIAL_ACCELERATION) {
            QSV_FAIL(sts);
            return sts;
        }
        // Entry 0 describes the input surfaces, entry 1 the output surfaces.
        mfxFrameAllocRequest vppRequest[2] = {};
        sts = d->vpp->QueryIOSurf(&v, vppRequest);
        if (sts < MFX_ERR_NONE) {
            QSV_FAIL(sts);
            return sts;
        }
        // VPP and the encoder hold surfaces of the same pool, so their needs add up: 4 for the
        // encoder and 2 for VPP make 6.
        encCount += vppRequest[1].NumFrameSuggested;
        d->vppInSurfaces.resize(vppRequest[0].NumFrameSuggested);
        for (SystemSurface &s : d->vppInSurfaces)
            bindSurface(s, v.vpp.In);
        d->vppOutSurfaces.resize(size_t(encCount));
        for (SystemSurface &s : d->vppOutSurfaces)
            bindSurface(s, v.vpp.Out);
    } else {
        d->encSurfaces.resize(size_t(encCount));
        for (SystemSurface &s : d->encSurfaces)
            bindSurface(s, d->encParams.mfx.FrameInfo);
    }

    // Turns off optional stream parts such as access unit delimiters and timing SEI.
    mfxExtCodingOption co{};
    co.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
    co.Header.BufferSz = sizeof co;
    co.RecoveryPointSEI = MFX_CODINGOPTION_OFF;
    co.SingleSeiNalUnit = MFX_CODINGOPTION_ON;
    co.VuiVclHrdParameters = MFX_CODINGOPTION_OFF;
    co.RefPicMarkRep = MFX_CODINGOPTION_OFF;
    co.AUDelimiter = MFX_CODINGOPTION_OFF;
    co.PicTimingSEI = MFX_CODINGOPTION_OFF;
    co.VuiNalHrdParameters = MFX_CODINGOPTION_OFF;
    mfxExtCodingOption2 co2{};
    co2.Header.BufferId = MFX_EXTBUFF_CODING_OPTION2;
    co2.Header.BufferSz = sizeof co2;
    // The PPS is not repeated in the stream; the receiver gets it with the header read back below.
    co2.RepeatPPS = MFX_CODINGOPTION_OFF;
    mfxExtBuffer *encExt[2] = {&co.Header, &co2.Header};
    d->encParams.ExtParam = encExt;
    d->encParams.NumExtParam = 2;
    sts = d->encoder->Init(&d->encParams);
    // The option structures are locals of this function, so encParams, which outlives them, must
    // not keep pointing at them.
    d->encParams.ExtParam = nullptr;
    d->encParams.NumExtParam = 0;
    if (sts < MFX_ERR_NONE) {
        QSV_FAIL(sts);
        return sts;
    }

    mfxExtCodingOptionSPSPPS spspps{};
    spspps.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
    spspps.Header.BufferSz = sizeof spspps;
    spspps.SPSBuffer = d->sps;
    // Goes in as the capacity, 100 bytes, and comes back from GetVideoParam as the length actually
    // written.
    spspps.SPSBufSize = sizeof d->sps;
    spspps.PPSBuffer = d->pps;
    spspps.PPSBufSize = sizeof d->pps;
    mfxExtBuffer *readExt[1] = {&spspps.Header};
    mfxVideoParam readBack{};
    readBack.ExtParam = readExt;
    readBack.NumExtParam = 1;
    sts = d->encoder->GetVideoParam(&readBack);
    if (sts < MFX_ERR_NONE) {
        QSV_FAIL(sts);
        return sts;
    }
    d->spsLength = spspps.SPSBufSize;
    d->ppsLength = spspps.PPSBufSize;
    // Without SPS and PPS no receiver can decode the stream: fail, so that the pipeline
    // takes the software encoder.
    if (!p.header || !p.headerLength) {
        QSV_FAIL(MFX_ERR_NULL_PTR);
        return MFX_ERR_NULL_PTR;
    }
    sts = mfxStatus(qsv::storeHeader(d->sps, d->spsLength, d->pps, d->ppsLength, p.header, 1024, p.headerLength));
    if (sts < MFX_ERR_NONE) {
        QSV_FAIL(sts);
        return sts;
    }

    // The SDK counts in units of 1000 bytes: a value of 500 gives a buffer of 500000 bytes.
    const size_t bytes = size_t(readBack.mfx.BufferSizeInKB) * 1000;
    if (bytes == 0) {
        QSV_FAIL(MFX_ERR_MEMORY_ALLOC);
        return MFX_ERR_MEMORY_ALLOC;
    }
    d->bitstreamMemory.assign(bytes, 0);
    d->bitstream = mfxBitstream{};
    d->bitstream.Data = d->bitstreamMemory.data();
    d->bitstream.MaxLength = mfxU32(bytes);
    return MFX_ERR_NONE;
}

// Expects tightly packed rows of CropW pixels, without padding between them.
int QSVEncoderImpl::encodeBgra(const unsigned char *bgra, unsigned char *output, int *outLength, bool keyFrame)
{
    if (!d->encoder)
        return MFX_ERR_NOT_INITIALIZED;
    *outLength = 0;
    std::vector<SystemSurface> &pool = d->useVpp ? d->vppInSurfaces : d->encSurfaces;
    SystemSurface *in = freeSurface(pool);
    if (!in)
        return MFX_ERR_MEMORY_ALLOC;
    const mfxFrameInfo &info = in->surface.Info;
    const int rows = info.CropH ? info.CropH : info.Height;
    const mfxU32 pitch = pitchOf(in->surface);
    // The two sides advance differently: for a 1366 pixel crop in a 1408 pixel surface, the source
    // steps 5464 bytes per row and the surface 5632.
    for (int y = 0; y < rows; ++y)
        std::memcpy(in->surface.Data.B + size_t(y) * pitch, bgra + size_t(y) * info.CropW * 4, size_t(info.CropW) * 4);
    mfxFrameSurface1 *toEncode = &in->surface;
    if (d->useVpp) {
        SystemSurface *out = freeSurface(d->vppOutSurfaces);
        if (!out)
            return MFX_ERR_MEMORY_ALLOC;
        // This sync point is not waited on: VPP and the encoder share a session, and the wait in
        // submit covers both steps.
        mfxSyncPoint sync = nullptr;
        mfxStatus sts;
        while ((sts = d->vpp->RunFrameVPPAsync(&in->surface, &out->surface, nullptr, &sync)) == MFX_WRN_DEVICE_BUSY)
            QThread::msleep(1);
        if (sts == MFX_ERR_MORE_DATA)
            return 0;
        if (sts < MFX_ERR_NONE) {
            QSV_FAIL(sts);
            return sts;
        }
        toEncode = &out->surface;
    }
    return d->submit(toEncode, output, outLength, keyFrame);
}

// Interleaves planar 4:2:0 into an NV12 surface. It draws on encSurfaces, which init fills only
// when VPP is not used.
int QSVEncoderImpl::encodeYuv(const unsigned char *y, const unsigned char *u, const unsigned char *v, int yPitch,
                              unsigned char *output, int *outLength, bool keyFrame)
{
    if (!d->encoder)
        return MFX_ERR_NOT_INITIALIZED;
    *outLength = 0;
    SystemSurface *s = freeSurface(d->encSurfaces);
    if (!s)
        return MFX_ERR_MEMORY_ALLOC;
    const mfxFrameInfo &info = s->surface.Info;
    const mfxU32 pitch = pitchOf(s->surface);
    mfxU8 *dstY = s->surface.Data.Y + size_t(info.CropY) * pitch + info.CropX;
    for (int row = 0; row < info.CropH; ++row)
        std::memcpy(dstY + size_t(row) * pitch, y + size_t(row) * size_t(yPitch), info.CropW);
    // Both chroma planes must have exactly half the luma pitch, as QSVEncoder lays them out.
    const int cPitch = yPitch / 2;
    // Vertically the crop offset is halved, horizontally not: CropX / 2 pairs of two bytes are
    // CropX bytes again.
    mfxU8 *dstUV = s->surface.Data.UV + size_t(info.CropY / 2) * pitch + info.CropX;
    for (int row = 0; row < info.CropH / 2; ++row) {
        mfxU8 *line = dstUV + size_t(row) * pitch;
        for (int x = 0; x < info.CropW / 2; ++x) {
            // U goes to the even bytes and V to the odd ones: column 3 fills bytes 6 and 7.
            line[2 * x] = u[size_t(row) * size_t(cPitch) + size_t(x)];
            line[2 * x + 1] = v[size_t(row) * size_t(cPitch) + size_t(x)];
        }
    }
    return d->submit(&s->surface, output, outLength, keyFrame);
}

// The encoder and VPP close first, as they may still hold surfaces, then the pools go, and the
// session last. The implementation and version found by the constructor stay, so init can open a
// new session. Repeated calls do nothing more.
void QSVEncoderImpl::close()
{
    if (d->encoder) {
        d->encoder->Close();
        delete d->encoder;
        d->encoder = nullptr;
    }
    if (d->vpp) {
        d->vpp->Close();
        delete d->vpp;
        d->vpp = nullptr;
    }
    d->encSurfaces.clear();
    d->vppInSurfaces.clear();
    d->vppOutSurfaces.clear();
    d->bitstreamMemory.clear();
    d->bitstream = mfxBitstream{};
    if (d->sessionOpen) {
        releaseHwDevices();
        d->session.Close();
        d->sessionOpen = false;
    }
}

#else // no Media SDK in this build: never supported

// Empty, but it gives the class's d pointer a complete type in this build too.
struct QSVEncoderImpl::State
{
};

QSVEncoderImpl::QSVEncoderImpl()
    : d(new State)
{
}
QSVEncoderImpl::~QSVEncoderImpl() = default;
// Negative, so QSVEncoder::Init reports failure to its caller.
int QSVEncoderImpl::init(const QsvInitParams &, int *) { return -3; }
int QSVEncoderImpl::encodeBgra(const unsigned char *, unsigned char *, int *, bool) { return -8; }
int QSVEncoderImpl::encodeYuv(const unsigned char *, const unsigned char *, const unsigned char *, int,
                              unsigned char *, int *, bool)
{
    return -8;
}
void QSVEncoderImpl::close() {}

#endif

/*
 * Writes the whole conversion of a clip as one line of filter text, then has libavfilter build and
 * run it. DescribeClipFilter makes that text from the clip's and the output's properties alone,
 * adding a step only where the two differ. ClipFilter sets the parsed text between a buffer source
 * and a buffersink and owns the graph. The caller alternates Pull and Push until it calls Close,
 * then pulls what is left until kEnded. Failures from FFmpeg surface as HostError.
 */
#include "hosts/cli/input/clip_filter.h"

#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "hosts/cli/ffmpeg_util.h"
#include "hosts/cli/input/picture_geometry.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// Gray has one component and gray with alpha two, so fewer than three means no chroma. An unknown
// format counts as not gray.
bool IsGray(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor != nullptr && descriptor->nb_components < 3;
}

// zimg's names of the matrices it converts; null for those it does not.
const char* ZscaleMatrix(int matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return "709";
    case AVCOL_SPC_BT470BG: return "470bg";
    case AVCOL_SPC_SMPTE170M: return "170m";
    case AVCOL_SPC_BT2020_NCL: return "2020_ncl";
    case AVCOL_SPC_BT2020_CL: return "2020_cl";
    case AVCOL_SPC_FCC: return "fcc";
    default: return nullptr;
    }
}

// swscale's names, for RGB pictures and for the matrices zimg lacks.
const char* SwscaleMatrix(int matrix) {
    // Unlike ZscaleMatrix this never returns null, so its result can be joined to a string
    // unchecked; SMPTE 170M and any value not listed fall to bt601.
    switch (matrix) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_BT470BG: return "bt470";
    case AVCOL_SPC_FCC: return "fcc";
    case AVCOL_SPC_SMPTE240M: return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return "bt2020";
    default: return "bt601";
    }
}

const char* ZscalePrimaries(int primaries) {
    switch (primaries) {
    case AVCOL_PRI_BT709: return "709";
    case AVCOL_PRI_SMPTE170M: return "170m";
    case AVCOL_PRI_BT470BG: return "bt470bg";
    case AVCOL_PRI_SMPTE432: return "smpte432";
    default: return "2020";  // what HDR video is mastered in
    }
}

// BT.601's matrix, whether tagged for 525 or 625 lines.
bool SameMatrix(int a, int b) {
    // The two tags stand for the same coefficients, so a clip tagged BT470BG going to a SMPTE170M
    // output needs no matrix conversion.
    auto plain = [](int matrix) { return matrix == AVCOL_SPC_BT470BG ? AVCOL_SPC_SMPTE170M : matrix; };
    return plain(a) == plain(b);
}

// zimg takes subsampled pictures only in whole chroma samples.
bool ZimgTakes(AVPixelFormat format, int width, int height) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor == nullptr) return false;
    // The descriptor holds the subsampling as powers of two: yuv420p has 1 and 1, so both sides
    // must be even and 1279x720 is refused, while yuv444p has 0 and 0 and any size passes.
    const int across = 1 << descriptor->log2_chroma_w;
    const int down = 1 << descriptor->log2_chroma_h;
    return width % across == 0 && height % down == 0;
}

std::string Rate(AVRational rate) { return std::to_string(rate.num) + "/" + std::to_string(rate.den); }

void Append(std::string& chain, const std::string& filter) {
    if (!chain.empty()) chain += ",";
    chain += filter;
}

}  // namespace

int ClipMatrix(AVPixelFormat format, int taggedMatrix, int uprightHeight) {
    // The pixel format outranks the tag. In the other direction, an RGB tag on YUV samples is
    // treated below as no tag at all, and the height decides.
    if (IsRgb(format)) return AVCOL_SPC_RGB;
    if (taggedMatrix != AVCOL_SPC_UNSPECIFIED && taggedMatrix != AVCOL_SPC_RGB && taggedMatrix != AVCOL_SPC_RESERVED &&
        taggedMatrix < AVCOL_SPC_NB)
        return taggedMatrix;
    return uprightHeight >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

bool IsHdr(int transfer) { return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67; }

// Each value returned here has a name in ZscaleMatrix. DescribeClipFilter relies on that for
// out.matrix, because it joins the name to a string without a null check.
int OutputMatrix(int clipMatrix, bool hdr, int height) {
    if (hdr) return AVCOL_SPC_BT709;  // what its tone-mapped pictures are
    if ((clipMatrix == AVCOL_SPC_BT709 || clipMatrix == AVCOL_SPC_SMPTE170M || clipMatrix == AVCOL_SPC_BT470BG))
        return clipMatrix;
    return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

std::string DescribeClipFilter(const ClipPictures& in, const OutputPictures& out, int64_t firstSlot) {
    std::string chain;
    if (in.rotation == 90) Append(chain, "transpose=clock");
    if (in.rotation == 180) Append(chain, "hflip,vflip");
    if (in.rotation == 270) Append(chain, "transpose=cclock");
    // A quarter turn swaps the sides and inverts the sample aspect: 1920x1080 at 4:3 becomes
    // 1080x1920 at 3:4. What follows works on the upright picture.
    const bool quarter = in.rotation == 90 || in.rotation == 270;
    const int width = quarter ? in.height : in.width;
    const int height = quarter ? in.width : in.height;
    const AVRational sampleAspect = quarter ? av_inv_q(in.sampleAspect) : in.sampleAspect;
    // Fields are woven into frames before anything mixes rows.
    if (in.interlaced) Append(chain, "bwdif=mode=send_frame");
    char fps[96];
    // The start is the slot's time in seconds: slot 30 at 30000/1001 fps gives 30 * 1001 / 30000 =
    // 1.001. The cast comes first so that the division is not an integer one, and 17 digits carry
    // the double through the text unchanged.
    std::snprintf(fps, sizeof fps, "fps=%s:start_time=%.17g", Rate(out.fps).c_str(),
                  static_cast<double>(firstSlot) * out.fps.den / out.fps.num);
    Append(chain, fps);

    const FitRect fit = FitInside(width, height, sampleAspect, out.width, out.height, out.sampleAspect);
    const std::string size = std::to_string(fit.width) + ":" + std::to_string(fit.height);
    // This takes the height after rotation, as ClipReader::Probe does, so both settle on the same
    // matrix for an untagged clip.
    const int matrix = ClipMatrix(in.format, in.matrix, height);
    const bool resized = fit.width != width || fit.height != height;
    if (IsHdr(in.transfer) && matrix != AVCOL_SPC_RGB) {
        // To linear light, into BT.709's primaries, Hable's curve, then
        // BT.709's transfer in the output's matrix.
        const char* inMatrix = ZscaleMatrix(matrix) != nullptr ? ZscaleMatrix(matrix) : "2020_ncl";
        Append(chain, std::string("zscale=tin=") + (in.transfer == AVCOL_TRC_SMPTE2084 ? "smpte2084" : "arib-std-b67") +
                          ":pin=" + ZscalePrimaries(in.primaries) + ":min=" + inMatrix +
                          ":rin=" + (in.fullRange ? "full" : "limited") + ":t=linear:npl=100");
        // The tonemap filter works on linear float RGB, hence the format before it; desat=0 turns
        // off its desaturation of bright areas.
        Append(chain, "format=gbrpf32le,zscale=p=709,tonemap=tonemap=hable:desat=0");
        Append(chain, "zscale=w=" + std::to_string(fit.width) + ":h=" + std::to_string(fit.height) +
                          ":f=bicubic:t=709:m=" + ZscaleMatrix(out.matrix) + ":r=limited");
    } else if (matrix == AVCOL_SPC_RGB || IsGray(in.format)) {
        // These pictures have no YUV matrix of their own, so only the output's is named.
        Append(chain, "scale=" + size + ":flags=bicubic+accurate_rnd:out_color_matrix=" + SwscaleMatrix(out.matrix) +
                          ":out_range=tv");
    } else if (!SameMatrix(matrix, out.matrix) || in.fullRange) {
        // Full range comes here even when the matrices agree, since its samples must still be
        // squeezed into limited range. zscale is used only if it knows the matrix and both the
        // clip's size and the fitted size are whole in chroma samples; a fitted width of 1279
        // sends the clip to swscale instead.
        if (ZscaleMatrix(matrix) != nullptr && ZimgTakes(in.format, in.width, in.height) &&
            ZimgTakes(AV_PIX_FMT_YUV420P, fit.width, fit.height)) {
            Append(chain, "zscale=w=" + std::to_string(fit.width) + ":h=" + std::to_string(fit.height) +
                              ":f=bicubic:min=" + ZscaleMatrix(matrix) + ":rin=" + (in.fullRange ? "full" : "limited") +
                              ":m=" + ZscaleMatrix(out.matrix) + ":r=limited");
        } else {
            Append(chain, "scale=" + size + ":flags=bicubic+accurate_rnd:in_color_matrix=" + SwscaleMatrix(matrix) +
                              ":out_color_matrix=" + SwscaleMatrix(out.matrix) + ":in_range=" +
                              (in.fullRange ? "pc" : "tv") + ":out_range=tv");
        }
    } else if (resized || in.format != AV_PIX_FMT_YUV420P) {
        // Matrix and range already match here, so only size or format is left to change. A
        // limited-range yuv420p clip that also has the output's size gets no scaler, and its chain
        // can be as short as fps and format.
        Append(chain, "scale=" + size + ":flags=bicubic+accurate_rnd");
    }
    Append(chain, "format=yuv420p");
    if (fit.width != out.width || fit.height != out.height) {
        // pad makes whole chroma samples only: an odd side of the output is
        // padded one further and cropped back.
        const int padWidth = (out.width + 1) & ~1;
        // Adding one and clearing the lowest bit rounds up to even: 719 becomes 720, and 720
        // stays. The crop then needs exact=1, or it would round the odd size to whole chroma
        // samples.
        const int padHeight = (out.height + 1) & ~1;
        Append(chain, "pad=" + std::to_string(padWidth) + ":" + std::to_string(padHeight) + ":" + std::to_string(fit.x) +
                          ":" + std::to_string(fit.y) + ":color=black");
        if (padWidth != out.width || padHeight != out.height)
            Append(chain, "crop=" + std::to_string(out.width) + ":" + std::to_string(out.height) + ":0:0:exact=1");
    }
    return chain;
}

ClipFilter::ClipFilter(const ClipPictures& in, const OutputPictures& out, int64_t firstSlot, const std::string& name)
    : name_(name), description_(DescribeClipFilter(in, out, firstSlot)) {
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr) throw HostError("cannot read " + name + ": out of memory");
    // Two threads: zscale and tonemap give other bytes on one thread than
    // on several, and the same on any number from two up. ffmpeg's
    // -filter_threads 2 reproduces them on any machine.
    graph_->nb_threads = 2;
    const std::string failure = "cannot convert the pictures of " + name + " with '" + description_ + "': ";
    char args[256];
    // FFmpeg writes an unknown aspect as 0/1, which is taken as square here.
    const AVRational sampleAspect = in.sampleAspect.num > 0 ? in.sampleAspect : AVRational{1, 1};
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", in.width,
                  in.height, static_cast<int>(in.format), in.timeBase.num, in.timeBase.den, sampleAspect.num,
                  sampleAspect.den);
    int status = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_);
    // From here on each step runs only if those before it succeeded, so a failure anywhere reaches
    // the single cleanup at the end with its own status.
    if (status >= 0)
        status = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
    if (status >= 0) {
        const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
        status = av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (status >= 0 && (outputs == nullptr || inputs == nullptr)) status = AVERROR(ENOMEM);
    if (status >= 0) {
        // The names are seen from the chain: the source's open output feeds its input, "in", and
        // the sink's open input takes its result, "out".
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        status = avfilter_graph_parse_ptr(graph_, description_.c_str(), &inputs, &outputs, nullptr);
    }
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (status >= 0) status = avfilter_graph_config(graph_, nullptr);
    if (status < 0) {
        // The destructor does not run when a constructor throws, so the graph is freed by hand.
        // The source and sink contexts belong to the graph and go with it.
        avfilter_graph_free(&graph_);
        throw HostError(failure + AvErrorText(status));
    }
}

ClipFilter::~ClipFilter() { avfilter_graph_free(&graph_); }

void ClipFilter::Push(AVFrame* frame) {
    // KEEP_REF leaves the caller its own reference, which ClipReader drops itself after the push.
    const int status = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (status < 0) throw HostError("cannot convert the pictures of " + name_ + ": " + AvErrorText(status));
}

void ClipFilter::Close(int64_t endPts) {
    const int status = av_buffersrc_close(source_, endPts, 0);
    if (status < 0) throw HostError("cannot convert the pictures of " + name_ + ": " + AvErrorText(status));
}

ClipFilter::Pulled ClipFilter::Pull(AVFrame* frame) {
    // The caller reuses its frames, so the one passed in may still hold an earlier picture, which
    // must be released before the sink fills it. On any result but kFrame it stays empty.
    av_frame_unref(frame);
    const int status = av_buffersink_get_frame(sink_, frame);
    if (status >= 0) return Pulled::kFrame;
    if (status == AVERROR(EAGAIN)) return Pulled::kNeedsInput;
    if (status == AVERROR_EOF) return Pulled::kEnded;
    throw HostError("cannot convert the pictures of " + name_ + ": " + AvErrorText(status));
}

}  // namespace segue_host::cli

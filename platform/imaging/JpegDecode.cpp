// Local
#include "platform/imaging/JpegDecode.h"

// System
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

namespace zel::imaging::detail {

namespace {

// Plain C state only: the library leaves through longjmp.
struct Decoder
{
    jpeg_error_mgr error;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool cutShort;
};

[[noreturn]] void fail(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<Decoder*>(common->err)->jump, 1);
}

// Warnings that say part of the coded data is not there: it ended (at the
// end of the bytes, or at a marker), or lost its way (a bad code, a missing
// restart marker). Others, such as stray bytes between segments, leave the
// picture whole.
void warn(j_common_ptr common, int level)
{
    if (level >= 0)
        return;
    const int code = common->err->msg_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE ||
        code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC)
        reinterpret_cast<Decoder*>(common->err)->cutShort = true;
}

// A progressive stream of thousands of tiny scans costs minutes to decode;
// no encoder writes more than a few dozen.
void limitScans(j_common_ptr common)
{
    const auto decompress = reinterpret_cast<j_decompress_ptr>(common);
    if (decompress->input_scan_number > 500)
        fail(common);
}

} // namespace

JpegDecoded decodeJpegWithLibjpeg(const uint8_t* data, size_t size, const JpegDecode& how)
{
    jpeg_decompress_struct info;
    Decoder decoder;
    info.err = jpeg_std_error(&decoder.error);
    decoder.error.error_exit = fail;
    decoder.error.emit_message = warn;
    decoder.cutShort = false;
    decoder.progress.progress_monitor = limitScans;
    // Every row out: a failure after that (an unknown marker where the end
    // should be) leaves a picture, but no stream that ends as it should.
    volatile bool rowsOut = false;
    if (setjmp(decoder.jump)) {
        jpeg_destroy_decompress(&info);
        return rowsOut ? JpegDecoded::CutShort : JpegDecoded::Failed;
    }
    jpeg_create_decompress(&info);
    info.progress = &decoder.progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.scale_num = unsigned(how.scaleNum);
    info.scale_denom = unsigned(how.scaleDenom);
    if (how.pixels) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        info.out_color_space = how.grey ? JCS_GRAYSCALE : JCS_EXT_XRGB;
#else
        info.out_color_space = how.grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
#endif
    }
    jpeg_start_decompress(&info);
    if (how.pixels && (int(info.output_width) != how.width || int(info.output_height) != how.height ||
                       int(info.output_components) != (how.grey ? 1 : 4)))
        fail(reinterpret_cast<j_common_ptr>(&info));
    JSAMPARRAY scratch = nullptr;
    if (!how.pixels)
        scratch = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = how.pixels ? how.pixels + size_t(info.output_scanline) * how.bytesPerLine : scratch[0];
        jpeg_read_scanlines(&info, &row, 1);
    }
    rowsOut = true;
    // To the end marker: scans after the picture's last row (a progressive
    // file's last ones are read before the first row) are read here.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return decoder.cutShort ? JpegDecoded::CutShort : JpegDecoded::Whole;
}

} // namespace zel::imaging::detail

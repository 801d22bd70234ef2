/*
 * segue: video transitions for hosts that render planar 8-bit YUV 4:2:0.
 *
 * This is the only header a host needs. It declares the records exchanged
 * with the plug-in and its three exported entry points. The layout of every
 * record is fixed to the byte on 32-bit platforms (offsets in the comments);
 * on 64-bit platforms the field order is the same at natural alignment.
 *
 * A frame is rendered by calling the `render` procedure of a descriptor with
 * the destination, the outgoing frame A, the incoming frame B and the timing
 * record. What the host must guarantee on that call:
 *   - all three frames share the destination's width, height and pitches
 *     (the geometry fields of A and B are never read);
 *   - width >= 1, height >= 1, pitchY >= width, pitchUV >= (width + 1) / 2;
 *   - each luma plane holds pitchY * height bytes and each chroma plane
 *     pitchUV * ((height + 1) / 2) bytes;
 *   - no destination plane overlaps a plane of A or B;
 *   - duration is finite and > 0, and 0 <= position <= duration;
 *   - position is written before every call: "h_random_line",
 *     "v_random_line" and "drop_bounce" replace it with their eased value.
 * Calls may run on several threads at once if each has its own destination
 * and its own timing record; A and B may be shared.
 */
#ifndef SEGUE_TRANS_API_H
#define SEGUE_TRANS_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t TransChar16;
#else
typedef uint_least16_t TransChar16; /* UTF-16 code unit, as C11 char16_t */
#endif

#if defined(_WIN32)
#  if defined(SEGUE_BUILDING_LIBRARY)
#    define TRANS_EXPORT __declspec(dllexport)
#  else
#    define TRANS_EXPORT __declspec(dllimport)
#  endif
#elif defined(SEGUE_BUILDING_LIBRARY)
#  define TRANS_EXPORT __attribute__((visibility("default")))
#else
#  define TRANS_EXPORT
#endif

/* One picture, planar 8-bit YUV 4:2:0. Owned by the host. */
typedef struct TransFrame {
    uint32_t reserved0; /*  0: the host's; never read */
    uint8_t* planeY;    /*  4: first luma sample */
    uint8_t* planeU;    /*  8: first sample of the first chroma plane */
    uint8_t* planeV;    /* 12: first sample of the second chroma plane */
    uint32_t reserved1; /* 16: the host's; never read */
    int32_t width;      /* 20: luma samples per row */
    int32_t height;     /* 24: luma rows */
    int32_t pitchY;     /* 28: bytes from one luma row to the next */
    int32_t pitchUV;    /* 32: bytes from one chroma row to the next */
} TransFrame;           /* 36 bytes */

/* Timing of one frame. Owned by the host; only duration and position are
 * touched. Both are in the host's unit. */
typedef struct TransParams {
    uint8_t hostReserved[208]; /*   0: the host's; never read */
    double duration;           /* 208: length of the transition, > 0 */
    double position;           /* 216: 0 at the start, duration at the end */
} TransParams;                 /* 224 bytes; a host's record may be longer */

typedef void (*TransRenderProc)(TransFrame* destination, const TransFrame* frameA,
                                const TransFrame* frameB, TransParams* params);

/* Descriptor of one transition. Owned by the library; read-only. */
typedef struct TransInfo {
    uint32_t reserved0;     /*   0: always 0 */
    TransChar16 name[64];   /*   4: UTF-16, NUL-terminated, NUL-filled */
    TransRenderProc render; /* 132 */
    uint32_t reserved1;     /* 136: always 0 */
    TransChar16 id[128];    /* 140: GUID 8-4-4-4-12, UTF-16, NUL-filled */
} TransInfo;                /* 396 bytes */

/* Ordinal 1: the library's type text, "fade type". */
TRANS_EXPORT const char* GetTransType(void);
/* Ordinal 2: the number of transitions, 5. */
TRANS_EXPORT int32_t GetTransCount(void);
/* Ordinal 3: descriptor `index` (0 .. count - 1), or NULL for any other index.
 * The address is stable for as long as the library is loaded. */
TRANS_EXPORT const TransInfo* GetTransInfo(int32_t index);

typedef const char* (*GetTransTypeProc)(void);
typedef int32_t (*GetTransCountProc)(void);
typedef const TransInfo* (*GetTransInfoProc)(int32_t index);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SEGUE_TRANS_API_H */

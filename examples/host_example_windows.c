/* A minimal Windows host in plain C: load segue.dll, find its entry points
 * by name and by ordinal, list its transitions and render the middle frame
 * of the first one.
 *
 * With MinGW-w64, from the unpacked ZIP:
 *   x86_64-w64-mingw32-gcc host_example_windows.c -o host_example.exe     (i686-... for win32)
 * With Visual C++, from its developer prompt:
 *   cl host_example_windows.c
 * Run it beside segue.dll, or give the DLL's path: host_example.exe C:\path\segue.dll
 * It links nothing of segue: LoadLibrary finds the DLL at run time. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trans_api.h"

static void PrintUtf16(const TransChar16* text) {
    for (; *text != 0; ++text) putchar(*text < 128 ? (int)*text : '?');
}

/* GetProcAddress gives a FARPROC; the entry points have their own types. */
static FARPROC Lookup(HMODULE library, LPCSTR nameOrOrdinal) {
    return GetProcAddress(library, nameOrOrdinal);
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "segue.dll";
    HMODULE library = LoadLibraryA(path);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: error %lu\n", path, (unsigned long)GetLastError());
        return 2;
    }
    /* By name, and by the ordinals 1, 2 and 3 of segue.dll's export table. */
    FARPROC byName[3] = {Lookup(library, "GetTransType"), Lookup(library, "GetTransCount"),
                         Lookup(library, "GetTransInfo")};
    FARPROC byOrdinal[3] = {Lookup(library, MAKEINTRESOURCEA(1)), Lookup(library, MAKEINTRESOURCEA(2)),
                            Lookup(library, MAKEINTRESOURCEA(3))};
    for (int i = 0; i < 3; ++i) {
        if (byName[i] == NULL || byName[i] != byOrdinal[i]) {
            fprintf(stderr, "%s is not a transition plug-in (entry point %d)\n", path, i + 1);
            FreeLibrary(library);
            return 2;
        }
    }
    printf("entry points by name and by ordinal agree\n");
    GetTransTypeProc getType = (GetTransTypeProc)(void (*)(void))byName[0];
    GetTransCountProc getCount = (GetTransCountProc)(void (*)(void))byOrdinal[1];
    GetTransInfoProc getInfo = (GetTransInfoProc)(void (*)(void))byOrdinal[2];

    printf("%s\n", getType());
    int32_t count = getCount();
    for (int32_t i = 0; i < count; ++i) {
        const TransInfo* info = getInfo(i);
        printf("%d  ", (int)i);
        PrintUtf16(info->name);
        printf("  ");
        PrintUtf16(info->id);
        printf("\n");
    }

    /* Three 64 x 36 frames; A is black, B is white. */
    enum { W = 64, H = 36, CW = (W + 1) / 2, CH = (H + 1) / 2 };
    static uint8_t planes[3][3][W * H];
    TransFrame frames[3];
    for (int f = 0; f < 3; ++f) {
        memset(&frames[f], 0, sizeof frames[f]);
        frames[f].planeY = planes[f][0];
        frames[f].planeU = planes[f][1];
        frames[f].planeV = planes[f][2];
        frames[f].width = W;
        frames[f].height = H;
        frames[f].pitchY = W;
        frames[f].pitchUV = CW;
    }
    memset(planes[1][0], 16, W * H);
    memset(planes[2][0], 235, W * H);
    memset(planes[1][1], 128, CW * CH);
    memset(planes[1][2], 128, CW * CH);
    memset(planes[2][1], 128, CW * CH);
    memset(planes[2][2], 128, CW * CH);

    TransParams params;
    memset(&params, 0, sizeof params);
    params.duration = 2.0;
    params.position = 1.0; /* write it before every call: some renderers ease it in place */
    getInfo(0)->render(&frames[0], &frames[1], &frames[2], &params);
    printf("fade at the midpoint: luma %d (A 16, B 235)\n", planes[0][0][0]);

    FreeLibrary(library);
    return 0;
}

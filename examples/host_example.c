/* A minimal host in plain C: load the plug-in, list its transitions and
 * render the middle frame of the first one.
 *
 * With segue-dev installed, pkg-config gives the include folder and the
 * installed plug-in's path, which the example loads unless a path is given:
 *
 *   cc host_example.c $(pkg-config --cflags --libs segue) \
 *      -DSEGUE_PLUGIN_PATH="\"$(pkg-config --variable=plugin segue)\"" -o host_example
 *   ./host_example            # or: ./host_example /path/to/libsegue.so
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trans_api.h"

#ifndef SEGUE_PLUGIN_PATH
#error "define SEGUE_PLUGIN_PATH as the plug-in's path: pkg-config --variable=plugin segue"
#endif

/* Stops at the zero unit and handles one 16-bit unit at a time. Units of 128 and above become '?',
   so a character stored as a surrogate pair prints two of them. */
static void PrintUtf16(const TransChar16* text) {
    for (; *text != 0; ++text) putchar(*text < 128 ? (int)*text : '?');
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : SEGUE_PLUGIN_PATH;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 2;
    }
    GetTransTypeProc getType = (GetTransTypeProc)dlsym(library, "GetTransType");
    GetTransCountProc getCount = (GetTransCountProc)dlsym(library, "GetTransCount");
    GetTransInfoProc getInfo = (GetTransInfoProc)dlsym(library, "GetTransInfo");
    if (getType == NULL || getCount == NULL || getInfo == NULL) {
        fprintf(stderr, "%s is not a transition plug-in\n", path);
        return 2;
    }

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

    dlclose(library);
    return 0;
}

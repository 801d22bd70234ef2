// The GStreamer plug-in "segue" with its one element, seguetransition.
#include <gst/gst.h>

#include "hosts/gstreamer/segue_transition.h"

namespace {

// Registers even when the segue plug-in can't be loaded: the element then
// says why when it starts, and gst-inspect still shows it. A failed
// registration would be remembered by GStreamer's registry until this file
// changes.
gboolean PluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "seguetransition", GST_RANK_NONE, GST_TYPE_SEGUE_TRANSITION);
}

}  // namespace

#define PACKAGE "segue"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, segue, "segue's video transitions", PluginInit,
                  SEGUE_VERSION, "MIT/X11", "segue", "Unknown package origin")

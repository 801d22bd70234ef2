// seguetransition: a GstVideoAggregator that renders a transition of the
// segue plug-in from sink_0 (A, the outgoing clip) to sink_1 (B, the
// incoming one), calling the plug-in through its table as any host does.
#ifndef SEGUE_HOSTS_GSTREAMER_SEGUE_TRANSITION_H
#define SEGUE_HOSTS_GSTREAMER_SEGUE_TRANSITION_H

#include <gst/gst.h>
#include <gst/video/gstvideoaggregator.h>

G_BEGIN_DECLS

#define GST_TYPE_SEGUE_TRANSITION (gst_segue_transition_get_type())
G_DECLARE_FINAL_TYPE(GstSegueTransition, gst_segue_transition, GST, SEGUE_TRANSITION, GstVideoAggregator)

G_END_DECLS

#endif

// Easing curves: pure functions of (position, duration) in the host's unit.
#ifndef SEGUE_TRANSITIONS_EASING_H
#define SEGUE_TRANSITIONS_EASING_H

namespace segue {

double EaseSmooth(double t, double d);
double EaseSine(double t, double d);
double EaseBounce(double t, double d);

}  // namespace segue

#endif

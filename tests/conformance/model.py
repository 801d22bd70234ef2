"""Independent Python model of the five transitions (standard library only)."""
import math
import struct

INT32_MIN = -2147483648
INT32_MAX = 2147483647
PI = 3.141592653589793


def round_to_int(x):
    v = x + 0.5
    if v != v or v in (math.inf, -math.inf):
        return INT32_MIN
    t = int(v)  # truncates toward zero
    if t < INT32_MIN or t > INT32_MAX:
        return INT32_MIN
    return t


def tdiv(a, b):
    """int32 truncating division."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


_X86_DEFAULT_NAN = struct.unpack("<d", bytes.fromhex("000000000000f8ff"))[0]


def _sin(x):
    # C's sin gives NaN for infinities where Python raises
    return math.sin(x) if math.isfinite(x) else _X86_DEFAULT_NAN


def ease_smooth(t, d):
    a = ((3 * d) * t) * t
    b = ((2 * t) * t) * t
    return (a - b) / (d * d)


def ease_sine(t, d):
    w = 2 * PI
    a = (w * t) / d
    return t - (_sin(a) * d) / w


def ease_bounce(t, d):
    t1 = (d + d) / 5
    t2 = (d * 4) / 5
    if t <= t1:
        return ((6.25 * t) * t) / d
    if t <= t2:
        u = t - t1
        return (d - u * 1.25) + ((u * u) / d) * 3.125
    if t < d - 0.01:
        v = t - t2
        return (d - v * 0.625) + ((v * v) / d) * 3.125
    return t


class Frame:
    """Plain byte planes plus geometry (destination geometry used for all)."""

    def __init__(self, y, u, v):
        self.y = y
        self.u = u
        self.v = v


class Geo:
    def __init__(self, w, h, py, puv):
        self.w, self.h, self.py, self.puv = w, h, py, puv


# ---------------------------------------------------------------- fade
def fade_weights(pos, dur):
    wa = round_to_int(((dur - pos) * 255.0) / dur)
    wb = round_to_int((pos * 255.0) / dur)
    wa = min(255, max(0, wa))
    wb = min(255, max(0, wb))
    return wa, wb


def render_fade(g, dst, A, B, params):
    pos, dur = params['position'], params['duration']
    wa, wb = fade_weights(pos, dur)

    def s(a, b):
        return min(255, (a * wa) // 255 + (b * wb) // 255)
    for y in range(g.h):
        for x in range(g.w):
            o = y * g.py + x
            dst.y[o] = s(A.y[o], B.y[o])
            if y % 2 == 0 and x % 2 == 0:
                c = (y // 2) * g.puv + x // 2
                dst.u[c] = s(A.u[c], B.u[c])
                dst.v[c] = s(A.v[c], B.v[c])


# ---------------------------------------------------------------- wave
def render_wave(g, dst, A, B, params):
    W, H, py, puv = g.w, g.h, g.py, g.puv
    pos, dur = params['position'], params['duration']
    cx = W // 2
    cy = H // 2
    diag = math.sqrt(float(W * W + H * H))
    wavelength = diag / (8 * 1.5)
    phase = (pos * 8.0) * PI
    ny = H * py
    nc = ((H + 1) // 2) * puv
    dst.y[0:ny] = A.y[0:ny]
    dst.u[0:nc] = A.u[0:nc]
    dst.v[0:nc] = A.v[0:nc]
    strength = 1 - pos / dur
    radius = (phase * wavelength) / (2.0 * PI)
    r2 = round_to_int(radius * radius)
    if r2 == 0:
        return
    ri = round_to_int(radius)
    y0 = cy - ri
    if y0 <= 0:
        y0 = 0
    x0 = cx - ri
    if x0 <= 0:
        x0 = 0
    slope = (255.0 * strength) / radius
    k = (2.0 * PI) / wavelength

    def blend(Y, X, a, b):
        o = Y * py + X
        dst.y[o] = (a * A.y[o] + b * B.y[o]) // 255
        if Y % 2 == 0 and X % 2 == 0:
            c = (Y // 2) * puv + X // 2
            dst.u[c] = (a * A.u[c] + b * B.u[c]) // 255
            dst.v[c] = (a * A.v[c] + b * B.v[c]) // 255

    for y in range(y0, cy + 1):
        for x in range(x0, cx + 1):
            d2 = (cx - x) * (cx - x) + (cy - y) * (cy - y)
            if d2 >= r2:
                continue
            w = math.sqrt(float(d2))
            a = round_to_int(((1 - math.sin(phase - k * w)) * slope) * w)
            if a > 255:
                a = 255
            if a <= 0:
                a = 0
            b = 255 - a
            blend(y, x, a, b)
            mx = (cx - x) + cx
            if mx != x and mx < W:
                blend(y, mx, a, b)
            my = (cy - y) + cy
            if my != y and my < H:
                blend(my, x, a, b)
            if my != y and my < H and mx != x and mx < W:
                blend(my, mx, a, b)


# ---------------------------------------------------------------- random lines
class Lcg:
    def __init__(self):
        self.state = 1

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def _prepare_random(params):
    e = ease_sine(params['position'], params['duration'])
    e = ease_smooth(e, params['duration'])
    params['position'] = e
    return round_to_int(1000.0 * params['position'] / params['duration'])


def _line_weight(rng, T):
    r = rng.next()
    v = round_to_int(r / 32767.0 * 1000.0)
    return 0 if v <= T else 255


def _sample_m(a, b, m):
    return ((a * m) // 255 + (b * (255 - m)) // 255) & 0xFF


def render_h_random_line(g, dst, A, B, params, rng):
    T = _prepare_random(params)
    for y in range(g.h):
        m = _line_weight(rng, T)
        for x in range(g.w):
            o = y * g.py + x
            dst.y[o] = _sample_m(A.y[o], B.y[o], m)
            if y % 2 == 0 and x % 2 == 0:
                c = (y // 2) * g.puv + x // 2
                dst.u[c] = _sample_m(A.u[c], B.u[c], m)
                dst.v[c] = _sample_m(A.v[c], B.v[c], m)


def render_v_random_line(g, dst, A, B, params, rng):
    T = _prepare_random(params)
    table = [_line_weight(rng, T) for _ in range(g.py)]
    for y in range(g.h):
        for x in range(g.w):
            m = table[x]
            o = y * g.py + x
            dst.y[o] = _sample_m(A.y[o], B.y[o], m)
            if y % 2 == 0 and x % 2 == 0:
                c = (y // 2) * g.puv + x // 2
                dst.u[c] = _sample_m(A.u[c], B.u[c], m)
                dst.v[c] = _sample_m(A.v[c], B.v[c], m)


# ---------------------------------------------------------------- drop bounce
def drop_depth(h, pos, dur):
    return round_to_int((float(h) * pos) / dur)


def render_drop(g, dst, A, B, params, trace=None):
    W, H, py, puv = g.w, g.h, g.py, g.puv
    D = drop_depth(H, params['position'], params['duration'])
    if trace is not None:
        trace.append("pos = %d, height = %d\r\n" % (D, H))
    if D > H:
        D = H
    for y in range(H):
        if y < D - 1:
            s = H - D + y
            for x in range(W):
                dst.y[y * py + x] = B.y[s * py + x]
                if s % 2 == 0 and x % 2 == 0:
                    cd = (y // 2) * puv + x // 2
                    cs = (s // 2) * puv + x // 2
                    dst.u[cd] = B.u[cs]
                    dst.v[cd] = B.v[cs]
        elif y == D - 1:
            for x in range(W):
                o = y * py + x
                dst.y[o] = (A.y[o] * 127) // 255 + (B.y[(H - 1) * py + x] * 128) // 255
                if y % 2 == 0 and x % 2 == 0:
                    cd = (y // 2) * puv + x // 2
                    cs = ((H - 1) // 2) * puv + x // 2
                    dst.u[cd] = (A.u[cd] * 127) // 255 + (B.u[cs] * 128) // 255
                    dst.v[cd] = (A.v[cd] * 127) // 255 + (B.v[cs] * 128) // 255
        else:
            for x in range(W):
                o = y * py + x
                dst.y[o] = A.y[o]
                if y % 2 == 0 and x % 2 == 0:
                    c = (y // 2) * puv + x // 2
                    dst.u[c] = A.u[c]
                    dst.v[c] = A.v[c]
    # Project behaviour: the chroma row that the row walk leaves unwritten
    # (odd height, even D in 2..H-1) is taken from B's chroma row (H-2)/2.
    if H % 2 == 1 and D % 2 == 0 and 2 <= D <= H - 1:
        rd = (D - 2) // 2
        rs = (H - 2) // 2
        for c in range((W - 1) // 2 + 1):
            dst.u[rd * puv + c] = B.u[rs * puv + c]
            dst.v[rd * puv + c] = B.v[rs * puv + c]
    return D


def render_drop_bounce(g, dst, A, B, params, trace=None):
    params['position'] = ease_bounce(params['position'], params['duration'])
    return render_drop(g, dst, A, B, params, trace)

"""Compares a built plug-in byte for byte against model.py, an independent
Python model of the five transitions, on random small frames.

    python3 compare.py LIBRARY [CASES_PER_TRANSITION] [SEED]

Exits 1 on any difference. 64-bit plug-ins only (the record layouts below).
"""
import ctypes
import random
import struct
import sys
import threading

import model

LIB = sys.argv[1]
N = int(sys.argv[2]) if len(sys.argv) > 2 else 1500
SEED = int(sys.argv[3]) if len(sys.argv) > 3 else 12345

u8p = ctypes.POINTER(ctypes.c_uint8)


class TransFrame(ctypes.Structure):
    _fields_ = [('reserved0', ctypes.c_uint32), ('planeY', u8p), ('planeU', u8p), ('planeV', u8p),
                ('reserved1', ctypes.c_uint32), ('width', ctypes.c_int32), ('height', ctypes.c_int32),
                ('pitchY', ctypes.c_int32), ('pitchUV', ctypes.c_int32)]


class TransParams(ctypes.Structure):
    _fields_ = [('reserved', ctypes.c_uint8 * 208), ('duration', ctypes.c_double), ('position', ctypes.c_double)]


class TransInfo(ctypes.Structure):
    _fields_ = [('reserved0', ctypes.c_uint32), ('name', ctypes.c_uint16 * 64), ('render', ctypes.c_void_p),
                ('reserved1', ctypes.c_uint32), ('id', ctypes.c_uint16 * 128)]


RENDER = ctypes.CFUNCTYPE(None, ctypes.POINTER(TransFrame), ctypes.POINTER(TransFrame),
                          ctypes.POINTER(TransFrame), ctypes.POINTER(TransParams))

lib = ctypes.CDLL(LIB)
lib.GetTransCount.restype = ctypes.c_int32
lib.GetTransCount.argtypes = []
lib.GetTransInfo.restype = ctypes.POINTER(TransInfo)
lib.GetTransInfo.argtypes = [ctypes.c_int32]
lib.GetTransType.restype = ctypes.c_void_p
lib.GetTransType.argtypes = []

TABLE = [("fade", "7C30A9E2-41B8-4e1a-9F6D-52A0C7D3B814"),
         ("wave", "E5127B3F-8D04-4739-B2E1-0F6C9A4D2357"),
         ("h_random_line", "3F9D0E61-C7A2-4b5e-91C4-A83E6F205D9B"),
         ("v_random_line", "D80B4A27-5E93-4c6f-A7F0-1B92E8C4630A"),
         ("drop_bounce", "61A7E3C9-0B5D-4d27-8E3A-C4F19B7D0E52")]

problems = []


def problem(msg):
    problems.append(msg)
    if len(problems) <= 60:
        print("DISCREPANCY:", msg)


def check_table():
    assert ctypes.sizeof(TransFrame) == 56 and ctypes.sizeof(TransInfo) == 408
    if lib.GetTransCount() != 5:
        problem("GetTransCount = %d" % lib.GetTransCount())
    t = lib.GetTransType()
    if ctypes.string_at(t, 10) != b"fade type\0" or lib.GetTransType() != t:
        problem("type text %r" % ctypes.string_at(t, 10))
    for bad in (-1, 5, 6, 100, -2147483648, 2147483647):
        if lib.GetTransInfo(bad):
            problem("GetTransInfo(%d) not null" % bad)
    renders = []
    addrs = []
    for i, (name, gid) in enumerate(TABLE):
        p = lib.GetTransInfo(i)
        if not p:
            problem("GetTransInfo(%d) null" % i)
            renders.append(None)
            continue
        addrs.append(ctypes.addressof(p.contents))
        if ctypes.addressof(lib.GetTransInfo(i).contents) != addrs[-1]:
            problem("GetTransInfo(%d) address not stable" % i)
        ti = p.contents
        n = list(ti.name)
        d = list(ti.id)
        exp_n = [ord(c) for c in name] + [0] * (64 - len(name))
        exp_d = [ord(c) for c in gid] + [0] * (128 - len(gid))
        if n != exp_n:
            problem("name of row %d: %r" % (i, n))
        if d != exp_d:
            problem("id of row %d: %r" % (i, d))
        if ti.reserved0 != 0 or ti.reserved1 != 0:
            problem("reserved words of row %d" % i)
        if not ti.render:
            problem("render null in row %d" % i)
        renders.append(RENDER(ti.render))
    for a, b in zip(addrs, addrs[1:]):
        if b - a != ctypes.sizeof(TransInfo):
            problem("rows %x %x not %d apart" % (a, b, ctypes.sizeof(TransInfo)))
    return renders


GUARD = 32


class Plane:
    def __init__(self, size, rnd):
        self.size = size
        self.buf = (ctypes.c_uint8 * (size + 2 * GUARD))()
        init = bytes(rnd.getrandbits(8) for _ in range(size + 2 * GUARD))
        ctypes.memmove(self.buf, init, len(init))
        self.init = init

    def ptr(self):
        return ctypes.cast(ctypes.byref(self.buf, GUARD), u8p)

    def content(self):
        return bytes(self.buf)[GUARD:GUARD + self.size]

    def all(self):
        return bytes(self.buf)


class CFrame:
    def __init__(self, g, rnd, geom_ok):
        ny = g.py * g.h
        nc = g.puv * ((g.h + 1) // 2)
        self.planes = [Plane(ny, rnd), Plane(nc, rnd), Plane(nc, rnd)]
        self.tf = TransFrame()
        self.tf.reserved0 = rnd.getrandbits(32)
        self.tf.reserved1 = rnd.getrandbits(32)
        self.tf.planeY, self.tf.planeU, self.tf.planeV = (p.ptr() for p in self.planes)
        if geom_ok:
            self.tf.width, self.tf.height, self.tf.pitchY, self.tf.pitchUV = g.w, g.h, g.py, g.puv
        else:  # frames A and B: their geometry must not be read
            self.tf.width, self.tf.height, self.tf.pitchY, self.tf.pitchUV = (
                rnd.choice([0, -1, 7, 1 << 30]) for _ in range(4))

    def model_frame(self):
        return model.Frame(*(bytearray(p.content()) for p in self.planes))


def make_params(rnd, dur, pos):
    p = TransParams()
    for i in range(208):
        p.reserved[i] = rnd.getrandbits(8)
    p.duration = dur
    p.position = pos
    return p


def bits(x):
    return struct.pack('<d', x).hex()


NAMES = [n for n, _ in TABLE]


def run_case(idx, g, dur, pos, rnd, renders, rng=None, call_in_thread=False, tag=""):
    dst = CFrame(g, rnd, True)
    A = CFrame(g, rnd, False)
    B = CFrame(g, rnd, False)
    params = make_params(rnd, dur, pos)
    res_before = bytes(params.reserved)
    a_before = [p.all() for p in A.planes]
    b_before = [p.all() for p in B.planes]
    mdst, mA, mB = dst.model_frame(), A.model_frame(), B.model_frame()
    mparams = {'position': pos, 'duration': dur}
    name = NAMES[idx]
    if name == 'fade':
        model.render_fade(g, mdst, mA, mB, mparams)
    elif name == 'wave':
        model.render_wave(g, mdst, mA, mB, mparams)
    elif name == 'h_random_line':
        model.render_h_random_line(g, mdst, mA, mB, mparams, rng)
    elif name == 'v_random_line':
        model.render_v_random_line(g, mdst, mA, mB, mparams, rng)
    else:
        model.render_drop_bounce(g, mdst, mA, mB, mparams)

    def call():
        renders[idx](ctypes.byref(dst.tf), ctypes.byref(A.tf), ctypes.byref(B.tf), ctypes.byref(params))
    if call_in_thread:
        th = threading.Thread(target=call)
        th.start()
        th.join()
    else:
        call()

    desc = "%s%s w=%d h=%d pitchY=%d pitchUV=%d dur=%r pos=%r" % (name, tag, g.w, g.h, g.py, g.puv, dur, pos)
    ok = True
    for pi, (p, mp) in enumerate(zip(dst.planes, (mdst.y, mdst.u, mdst.v))):
        allb = p.all()
        if allb[:GUARD] != p.init[:GUARD] or allb[GUARD + p.size:] != p.init[GUARD + p.size:]:
            problem("%s: guard bytes of dst plane %s changed" % (desc, "YUV"[pi]))
            ok = False
        got = allb[GUARD:GUARD + p.size]
        if got != bytes(mp):
            diffs = [i for i in range(p.size) if got[i] != mp[i]]
            pitch = g.py if pi == 0 else g.puv
            det = ", ".join("(row %d col %d: model %d lib %d prefill %d)" % (
                i // pitch, i % pitch, mp[i], got[i], p.init[GUARD + i]) for i in diffs[:6])
            problem("%s: plane %s %d bytes differ: %s" % (desc, "YUV"[pi], len(diffs), det))
            ok = False
    for fr, before, lbl in ((A, a_before, 'A'), (B, b_before, 'B')):
        for pi, p in enumerate(fr.planes):
            if p.all() != before[pi]:
                problem("%s: frame %s plane %d written" % (desc, lbl, pi))
                ok = False
    if bytes(params.reserved) != res_before or bits(params.duration) != bits(dur):
        problem("%s: params reserved/duration written" % desc)
        ok = False
    if bits(params.position) != bits(mparams['position']):
        problem("%s: position model %r (%s) lib %r (%s)" % (desc, mparams['position'], bits(mparams['position']),
                                                          params.position, bits(params.position)))
        ok = False
    return ok


def random_geo(rnd):
    w = rnd.randint(1, 40)
    h = rnd.randint(1, 40)
    if rnd.random() < 0.15:
        w = rnd.randint(1, 4)
    if rnd.random() < 0.15:
        h = rnd.randint(1, 4)

    def pad():
        return rnd.choice([0, 0, 1, 2, 3, rnd.randint(0, 12)])
    return model.Geo(w, h, w + pad(), (w + 1) // 2 + pad())


DURS = [0.3, 1.0, 2.0, 7.5, 0.05, 0.1, 0.2, 30.0, 0.7]


def random_pos(rnd, dur):
    c = rnd.random()
    if c < 0.05:
        return 0.0
    if c < 0.10:
        return dur
    if c < 0.30:
        f = rnd.choice([0.1, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 0.127, 0.873])
        return f * dur
    if c < 0.35:
        return max(0.0, dur - rnd.choice([0.01, 0.0100001, 0.0099999, 0.005, 0.02]))
    if c < 0.40:
        return rnd.uniform(0, min(dur, 0.05))   # wave: tiny radii
    return rnd.uniform(0.0, dur)


def main():
    rnd = random.Random(SEED)
    renders = check_table()
    counts = {n: 0 for n in NAMES}
    fails = {n: 0 for n in NAMES}
    for idx, name in enumerate(NAMES):
        for _ in range(N):
            g = random_geo(rnd)
            dur = rnd.choice(DURS + [rnd.uniform(0.01, 10.0)])
            pos = random_pos(rnd, dur)
            rl = name in ('h_random_line', 'v_random_line')
            ok = run_case(idx, g, dur, pos, rnd, renders, rng=model.Lcg() if rl else None,
                          call_in_thread=rl)
            counts[name] += 1
            fails[name] += 0 if ok else 1
    # sequences of frames on one thread for the random-line transitions, mixing both
    seq = 0
    seq_fail = 0
    for trial in range(60):
        rng = model.Lcg()
        frames = []
        for _ in range(rnd.randint(2, 8)):
            idx = rnd.choice([2, 3])
            g = random_geo(rnd)
            dur = rnd.choice(DURS)
            frames.append((idx, g, dur, random_pos(rnd, dur)))
        results = []

        def worker():
            # model and library advance in step: each call runs on this one thread
            for (idx, g, dur, pos) in frames:
                results.append(run_case(idx, g, dur, pos, rnd, renders, rng=rng, tag="[seq %d]" % trial))
        th = threading.Thread(target=worker)
        th.start()
        th.join()
        seq += len(frames)
        seq_fail += results.count(False)
    # two calls with one params record ease twice
    twice_fail = 0
    for idx in (2, 3, 4):
        g = model.Geo(5, 3, 8, 4)
        rng = model.Lcg()
        out = []

        def worker2():
            rnd2 = random.Random(7)
            dst = CFrame(g, rnd2, True)
            A = CFrame(g, rnd2, False)
            B = CFrame(g, rnd2, False)
            p = make_params(rnd2, 1.0, 0.2)
            renders[idx](ctypes.byref(dst.tf), ctypes.byref(A.tf), ctypes.byref(B.tf), ctypes.byref(p))
            out.append(p.position)
            renders[idx](ctypes.byref(dst.tf), ctypes.byref(A.tf), ctypes.byref(B.tf), ctypes.byref(p))
            out.append(p.position)
        th = threading.Thread(target=worker2)
        th.start()
        th.join()
        if idx == 4:
            e1 = model.ease_bounce(0.2, 1.0)
            e2 = model.ease_bounce(e1, 1.0)
        else:
            e1 = model.ease_smooth(model.ease_sine(0.2, 1.0), 1.0)
            e2 = model.ease_smooth(model.ease_sine(e1, 1.0), 1.0)
        if bits(out[0]) != bits(e1) or bits(out[1]) != bits(e2):
            problem("%s double easing: lib %r model %r" % (NAMES[idx], out, (e1, e2)))
            twice_fail += 1
    print("cases per transition:", counts)
    print("failing cases:", fails)
    print("one-thread sequence frames: %d, failing %d" % (seq, seq_fail))
    print("double-easing checks failing:", twice_fail)
    print("total discrepancies:", len(problems))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Draws the ZIDE overview's stage icons (.ico) and arrows (.png) into
resources/. Run from the repository root; the pictures are committed."""
import math, os, struct, zlib

S = 64  # icon size
SS = 4  # supersampling per axis

def in_poly(x, y, pts):
    inside = False
    n = len(pts)
    for i in range(n):
        x1, y1 = pts[i]; x2, y2 = pts[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            inside = not inside
    return inside

def seg_dist(x, y, a, b):
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    t = max(0, min(1, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))

# Shapes: (kind, params, colour); later shapes paint over earlier ones.
def poly(pts, c): return ('poly', pts, c)
def disc(cx, cy, r, c): return ('disc', (cx, cy, r), c)
def ring(cx, cy, r, w, c): return ('ring', (cx, cy, r, w), c)
def line(a, b, w, c): return ('line', (a, b, w), c)
def rect(x0, y0, x1, y1, c): return poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], c)

def hit(shape, x, y):
    kind, p, _ = shape
    if kind == 'poly':
        return in_poly(x, y, p)
    if kind == 'disc':
        return math.hypot(x - p[0], y - p[1]) <= p[2]
    if kind == 'ring':
        return abs(math.hypot(x - p[0], y - p[1]) - p[2]) <= p[3] / 2
    if kind == 'line':
        return seg_dist(x, y, p[0], p[1]) <= p[2] / 2
    return False

def render(w, h, shapes):
    px = []
    for j in range(h):
        row = []
        for i in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SS):
                for si in range(SS):
                    x = i + (si + 0.5) / SS; y = j + (sj + 0.5) / SS
                    col = None
                    for s in shapes:
                        if hit(s, x, y):
                            col = s[2]
                    if col:
                        a = col[3] / 255.0 if len(col) > 3 else 1.0
                        acc[0] += col[0] * a; acc[1] += col[1] * a; acc[2] += col[2] * a; acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                row.append((int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        px.append(row)
    return px

def png(px):
    h = len(px); w = len(px[0])
    raw = b''.join(b'\0' + bytes(v for p in r for v in p) for r in px)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def ico(px):
    h = len(px); w = len(px[0])
    xor = b''.join(bytes((p[2], p[1], p[0], p[3])) for r in reversed(px) for p in r)
    mask_row = ((w + 31) // 32) * 4
    andm = b'\0' * (mask_row * h)
    bmp = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, len(xor) + len(andm), 0, 0, 0, 0) + xor + andm
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, 32, len(bmp), 22) + bmp

STATE = {'norm': (52, 101, 164), 'on': (46, 139, 87), 'off': (150, 150, 150), 'anal': (230, 140, 30)}
WHITE = (255, 255, 255)

def tile(c):
    r = 8
    pts = []
    for cx, cy, a0 in ((S - 4 - r, 4 + r, -90), (S - 4 - r, S - 4 - r, 0), (4 + r, S - 4 - r, 90), (4 + r, 4 + r, 180)):
        for k in range(7):
            a = math.radians(a0 + k * 15)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return [poly(pts, c)]

def glyph(name):
    W = WHITE
    if name == 'Parse':
        return [ring(27, 27, 12, 5, W), line((36, 36), (50, 50), 7, W)]
    if name == 'Filter':
        return [poly([(14, 16), (50, 16), (36, 33), (36, 48), (28, 52), (28, 33)], W)]
    if name == 'Add':
        return [line((32, 14), (32, 50), 8, W), line((14, 32), (50, 32), 8, W)]
    if name == 'Trans':
        return [line((14, 24), (44, 24), 5, W), poly([(42, 16), (52, 24), (42, 32)], W),
                line((20, 42), (50, 42), 5, W), poly([(22, 34), (12, 42), (22, 50)], W)]
    if name == 'InputNTRIP':
        return [line((32, 28), (32, 52), 5, W), ring(32, 24, 7, 4, W), ring(32, 24, 15, 4, W),
                rect(14, 24, 50, 40, (0, 0, 0, 0))]
    if name == 'InputSerial':
        return [rect(18, 22, 46, 40, W), line((24, 14), (24, 22), 4, W), line((40, 14), (40, 22), 4, W),
                line((32, 40), (32, 52), 5, W)]
    if name == 'InputTCP-IP':
        return [line((20, 44), (32, 20), 4, W), line((32, 20), (44, 44), 4, W), line((20, 44), (44, 44), 4, W),
                disc(32, 20, 6, W), disc(20, 44, 6, W), disc(44, 44, 6, W)]
    if name == 'Monitor':
        return [line((12, 44), (24, 30), 4, W), line((24, 30), (34, 38), 4, W), line((34, 38), (50, 18), 4, W),
                line((12, 50), (52, 50), 3, W)]
    if name == 'Users':
        return [disc(32, 22, 8, W), poly([(16, 50), (20, 36), (32, 32), (44, 36), (48, 50)], W)]
    if name == 'FileOut':
        return [poly([(18, 12), (38, 12), (46, 20), (46, 52), (18, 52)], W),
                line((24, 28), (40, 28), 3, STATE['norm']), line((24, 36), (40, 36), 3, STATE['norm']),
                line((24, 44), (40, 44), 3, STATE['norm'])]
    raise ValueError(name)

def main():
    out_icons = 'resources/zide_icons'
    out_arrows = 'resources/icons/zide-arrows'
    os.makedirs(out_icons, exist_ok=True)
    os.makedirs(out_arrows, exist_ok=True)
    icons = {}
    for stage in ('Parse', 'Filter', 'Add', 'Trans'):
        for state, c in STATE.items():
            if state == 'anal' and stage != 'Parse':
                continue
            icons[f'ZIDE_{stage}_{state}'] = tile(c) + glyph(stage)
    for name in ('InputNTRIP', 'InputSerial', 'InputTCP-IP', 'Monitor', 'Users', 'FileOut'):
        icons[f'ZIDE_{name}'] = tile(STATE['norm']) + glyph(name)
    for name, shapes in icons.items():
        with open(f'{out_icons}/{name}.ico', 'wb') as f:
            f.write(ico(render(S, S, shapes)))
    grey = (90, 90, 90)
    arrows = {
        'basic_forward_58wx55h.png': (58, 55, [rect(2, 22, 40, 33, grey), poly([(36, 10), (56, 27.5), (36, 45)], grey)]),
        'right30wx55h.png': (30, 55, [rect(1, 23, 18, 32, grey), poly([(14, 12), (29, 27.5), (14, 43)], grey)]),
        'left_28wx55h.png': (28, 55, [rect(10, 23, 27, 32, grey), poly([(14, 12), (1, 27.5), (14, 43)], grey)]),
    }
    for name, (w, h, shapes) in arrows.items():
        with open(f'{out_arrows}/{name}', 'wb') as f:
            f.write(png(render(w, h, shapes)))
    with open('resources/zide.qrc', 'w') as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/icon">\n')
        for name in sorted(icons):
            f.write(f'    <file alias="resources/zide_icons/{name}.ico">zide_icons/{name}.ico</file>\n')
        for name in sorted(arrows):
            f.write(f'    <file alias="resources/icons/zide-arrows/{name}">icons/zide-arrows/{name}</file>\n')
        f.write('  </qresource>\n</RCC>\n')

if __name__ == '__main__':
    main()

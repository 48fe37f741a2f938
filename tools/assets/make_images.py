#!/usr/bin/python3
"""Draws every picture the game collection loads into the folder given
(default: assets/ of the repository): fonts, sprites, backgrounds and the
puzzle pictures. Deterministic: the same files on every run.

Needs Pillow (Debian: python3-pil). Usage: make_images.py [out-dir]
"""

import math
import os
import struct
import sys

from PIL import Image, ImageDraw

from glyphs import glyph_rows

KEY = (255, 0, 128)  # the sprites' transparent colour
W, H = 320, 240


# ---------------------------------------------------------------- helpers

def save_png(img, path):
    img.save(path, optimize=True)


def save_bmp24(img, path):
    """A bottom-up 24-bit BMP with the 40-byte info header."""
    img = img.convert('RGB')
    w, h = img.size
    row_size = (w * 3 + 3) & ~3
    pixels = bytearray()
    px = img.load()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = px[x, y]
            row += bytes((b, g, r))
        row += b'\0' * (row_size - len(row))
        pixels += row
    header_size = 14 + 40
    file_header = struct.pack('<2sIHHI', b'BM', header_size + len(pixels), 0, 0, header_size)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(file_header + info + pixels)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def vertical_gradient(w, h, top, bottom):
    img = Image.new('RGB', (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([(0, y), (w - 1, y)], fill=lerp(top, bottom, y / max(1, h - 1)))
    return img


def text(img, x, y, s, colour, scale=1, shadow=None):
    """Prints s with our glyph table at (x, y), each glyph cell 6 x 8 pixels
    times scale; a shadow, if given, goes under each glyph, offset by scale."""
    px = img.load()
    layers = ([(scale, shadow)] if shadow is not None else []) + [(0, colour)]
    for i, ch in enumerate(s):
        rows = glyph_rows(ch)
        if rows is None:
            continue
        cells = [(x + (i * 6 + c) * scale + dx, y + r * scale + dy)
                 for r, row in enumerate(rows) for c, on in enumerate(row) if on
                 for dy in range(scale) for dx in range(scale)]
        for offset, value in layers:
            for gx, gy in cells:
                if 0 <= gx + offset < img.width and 0 <= gy + offset < img.height:
                    px[gx + offset, gy + offset] = value


def text_width(s, scale=1):
    return (len(s) * 6 - 1) * scale


def centred_text(img, y, s, colour, scale=1, shadow=None):
    text(img, (img.width - text_width(s, scale)) // 2, y, s, colour, scale, shadow)


def never_key(c):
    """A colour that cannot be taken for the transparent key."""
    return (c[0], c[1], c[2] if c != KEY else 129)


# ---------------------------------------------------------------- fonts

def make_font(path, face, outline, top=None):
    """128 x 64: a 16 x 8 grid of 8 x 8 cells for codes 0..127, black
    transparent. The glyph sits one pixel in from the cell's top-left with a
    dark outline (never pure black) around it, a descender in the cell's
    last row; top, when given, shades the upper rows. A PNG, or a BMP when
    the name says so."""
    img = Image.new('RGB', (128, 64), (0, 0, 0))
    px = img.load()
    for code in range(128):
        rows = glyph_rows(chr(code))
        if rows is None:
            continue
        ox, oy = (code % 16) * 8 + 1, (code // 16) * 8
        on = {(c, r) for r in range(len(rows)) for c in range(5) if rows[r][c]}
        for (c, r) in on:
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    x, y = ox + c + dx, oy + r + dy
                    if (c + dx, r + dy) not in on and 0 <= c + dx + 1 < 8 and 0 <= r + dy < 8:
                        px[x, y] = outline
        for (c, r) in on:
            colour = face if top is None or r >= 3 else top
            px[ox + c, oy + r] = colour
    if path.endswith('.bmp'):
        save_bmp24(img, path)
    else:
        save_png(img, path)


# ---------------------------------------------------------------- sprites

def keyed(w, h):
    return Image.new('RGB', (w, h), KEY)


def orb(img, cx, cy, radius, inner, outer):
    px = img.load()
    for y in range(img.height):
        for x in range(img.width):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= radius:
                px[x, y] = never_key(lerp(inner, outer, d / radius))


def make_items(out):
    # r1..r4: a spinning gem in four phases; r4 is also the snake's head and
    # body segment. 11 x 11, drawn with the item's top-left at its place.
    phases = [(60, 200, 255), (90, 230, 180), (200, 240, 90), (255, 200, 60)]
    for i, colour in enumerate(phases):
        img = keyed(11, 11)
        d = ImageDraw.Draw(img)
        a = i * math.pi / 8
        pts = [(5 + 5 * math.cos(a + k * math.pi / 2), 5 + 5 * math.sin(a + k * math.pi / 2)) for k in range(4)]
        d.polygon(pts, fill=colour, outline=(255, 255, 255))
        img.putpixel((5, 5), (255, 255, 255))
        save_bmp24(img, os.path.join(out, 'r%d.bmp' % (i + 1)))
    # S and H: the slowing and shrinking items, a letter on a disc.
    for name, colour in (('S', (40, 110, 230)), ('H', (220, 60, 60))):
        img = keyed(11, 11)
        d = ImageDraw.Draw(img)
        d.ellipse([0, 0, 10, 10], fill=colour)
        text(img, 3, 2, name, (255, 255, 255))
        save_bmp24(img, os.path.join(out, name + '.bmp'))


def make_chain_sprites(out):
    # cross.bmp: the cursor; its top-left pixel is the aiming point.
    img = keyed(9, 9)
    d = ImageDraw.Draw(img)
    d.polygon([(0, 0), (8, 3), (5, 5), (3, 8)], fill=(255, 255, 255), outline=(40, 40, 40))
    d.point((0, 0), fill=(255, 255, 0))
    save_bmp24(img, os.path.join(out, 'cross.bmp'))
    # s1..s7: balls, 10 x 10 (the bounce bounds leave 10 pixels).
    balls = [(255, 80, 80), (255, 170, 40), (250, 240, 70), (90, 230, 90),
             (70, 200, 250), (120, 110, 255), (240, 110, 230)]
    for i, colour in enumerate(balls):
        img = keyed(10, 10)
        orb(img, 4.2, 4.2, 5.0, (255, 255, 255), colour)
        save_bmp24(img, os.path.join(out, 's%d.bmp' % (i + 1)))
    # e1..e6: explosions, 30 x 30 (a ball's explosion is placed 10 pixels
    # up and left of the ball, so their centres meet).
    bursts = [(255, 120, 40), (255, 220, 80), (120, 255, 140),
              (90, 180, 255), (200, 120, 255), (255, 100, 180)]
    for i, colour in enumerate(bursts):
        img = keyed(30, 30)
        px = img.load()
        for y in range(30):
            for x in range(30):
                dx, dy = x + 0.5 - 15, y + 0.5 - 15
                d = math.hypot(dx, dy)
                spikes = 12.5 + 2.0 * math.cos(8 * math.atan2(dy, dx) + i)
                if d <= spikes:
                    px[x, y] = never_key(lerp((255, 255, 230), colour, min(1.0, d / spikes) ** 0.7))
        save_bmp24(img, os.path.join(out, 'e%d.bmp' % (i + 1)))


def make_boxes(out):
    # box.png under "score:N" (snake, box at 110,110, text at 110,113).
    img = Image.new('RGB', (100, 14), (30, 90, 40))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 99, 13], outline=(150, 240, 150))
    save_png(img, os.path.join(out, 'box.png'))
    # box2.png under "time: m:ss" (puzzle, box at 70,110, text at 75,112).
    img = Image.new('RGB', (100, 12), (40, 40, 110))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 99, 11], outline=(170, 170, 255))
    save_png(img, os.path.join(out, 'box2.png'))


# ---------------------------------------------------------------- menu

PICTURE_W, PICTURE_H = 120, 90  # a menu picture; the frame is 2 pixels wider each side


def make_menu(out):
    # prsel.png: the selection frame, 124 x 94, hollow (key inside).
    img = keyed(PICTURE_W + 4, PICTURE_H + 4)
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, PICTURE_W + 3, PICTURE_H + 3], outline=(255, 230, 60))
    d.rectangle([1, 1, PICTURE_W + 2, PICTURE_H + 2], outline=(255, 150, 20))
    save_png(img, os.path.join(out, 'prsel.png'))

    # slpic.png: the puzzle, a picture cut into tiles with one missing.
    img = vertical_gradient(PICTURE_W, PICTURE_H, (250, 190, 90), (200, 70, 120))
    d = ImageDraw.Draw(img)
    d.ellipse([38, 16, 82, 60], fill=(255, 240, 170))
    for k in range(1, 4):
        d.line([(k * 30, 0), (k * 30, PICTURE_H - 1)], fill=(30, 20, 40))
        d.line([(0, k * 22), (PICTURE_W - 1, k * 22)], fill=(30, 20, 40))
    d.rectangle([91, 67, 119, 89], fill=(20, 15, 30))
    text(img, 4, 80, 'PUZZLE', (255, 255, 255), shadow=(30, 20, 40))
    save_png(img, os.path.join(out, 'slpic.png'))

    # bgpic.png: the chain game, balls and bursts on black.
    img = Image.new('RGB', (PICTURE_W, PICTURE_H), (8, 8, 24))
    d = ImageDraw.Draw(img)
    for (x, y, r, c) in ((30, 30, 14, (255, 150, 60)), (70, 45, 10, (120, 220, 255)),
                         (95, 22, 7, (255, 230, 90)), (52, 66, 6, (140, 255, 140))):
        d.ellipse([x - r, y - r, x + r, y + r], fill=c)
        d.ellipse([x - r // 2, y - r // 2, x + r // 2, y + r // 2], fill=(255, 255, 230))
    for (x, y, c) in ((15, 70, (255, 90, 90)), (100, 70, (200, 120, 255)), (110, 40, (90, 230, 90))):
        d.ellipse([x - 3, y - 3, x + 3, y + 3], fill=c)
    text(img, 4, 80, 'CHAIN', (255, 255, 255))
    save_png(img, os.path.join(out, 'bgpic.png'))

    # snpic.png: the snake game, a trail of segments and an item.
    img = Image.new('RGB', (PICTURE_W, PICTURE_H), (10, 30, 20))
    d = ImageDraw.Draw(img)
    for k in range(0, 360, 40):
        a = math.radians(k)
        d.line([(60 + 50 * math.cos(a), 40 + 30 * math.sin(a)),
                (60 + 50 * math.cos(a + 2.2), 40 + 30 * math.sin(a + 2.2))], fill=(60, 20, 120))
    for i in range(9):
        x = 14 + i * 11
        y = 48 + int(12 * math.sin(i * 0.8))
        d.ellipse([x - 5, y - 5, x + 5, y + 5], fill=(255, 200, 60) if i == 8 else (90, 230, 180))
    d.ellipse([88, 14, 98, 24], fill=(40, 110, 230))
    text(img, 90, 16, 'S', (255, 255, 255))
    text(img, 4, 80, 'SNAKE', (255, 255, 255))
    save_png(img, os.path.join(out, 'snpic.png'))

    # prbg.png: the menu background; panels behind the grid's cells.
    img = vertical_gradient(W, H, (20, 24, 60), (60, 20, 70))
    d = ImageDraw.Draw(img)
    for (x, y) in ((34, 34), (171, 34), (34, 135), (171, 135)):
        d.rectangle([x - 4, y - 4, x + PICTURE_W + 7, y + PICTURE_H + 7], fill=(12, 14, 34))
    centred_text(img, 12, 'PRESSORAMA', (255, 230, 120), shadow=(0, 0, 0))
    text(img, 187, 160, 'stick: move', (200, 200, 230))
    text(img, 187, 174, 'fire:  play', (200, 200, 230))
    text(img, 187, 188, 'or tap a', (200, 200, 230))
    text(img, 187, 198, 'picture', (200, 200, 230))
    save_png(img, os.path.join(out, 'prbg.png'))

    # banner.png: the title screen.
    img = vertical_gradient(W, H, (10, 10, 40), (120, 40, 90))
    d = ImageDraw.Draw(img)
    for i in range(14):
        r = 20 + i * 16
        d.ellipse([160 - r, 250 - r // 2, 160 + r, 250 + r // 2], outline=lerp((255, 180, 60), (60, 20, 90), i / 13))
    centred_text(img, 70, 'PRESSORAMA', (255, 230, 120), scale=4, shadow=(40, 0, 40))
    centred_text(img, 120, 'three little games', (220, 220, 255))
    centred_text(img, 200, 'tap or press fire', (255, 255, 255))
    save_png(img, os.path.join(out, 'banner.png'))


# ---------------------------------------------------------------- game screens

def make_game_backgrounds(out):
    # sliders.png: the puzzle screen: board on the left 240 x 240, the clock
    # panel on the right (the clock prints at 256, 34).
    img = Image.new('RGB', (W, H), (16, 16, 28))
    d = ImageDraw.Draw(img)
    for y in range(0, 240, 12):
        for x in range(0, 240, 12):
            if (x // 12 + y // 12) % 2 == 0:
                d.rectangle([x, y, x + 11, y + 11], fill=(22, 22, 38))
    d.rectangle([240, 0, 319, 239], fill=(40, 30, 70))
    d.line([(240, 0), (240, 239)], fill=(120, 100, 200))
    d.rectangle([250, 30, 310, 44], fill=(20, 14, 40), outline=(120, 100, 200))
    text(img, 262, 18, 'TIME', (200, 190, 255))
    text(img, 250, 200, 'fire:', (170, 160, 220))
    text(img, 250, 212, 'reverse', (170, 160, 220))
    save_png(img, os.path.join(out, 'sliders.png'))

    # burstglow.png: the chain game's level screens (text near 108..200, 85..100).
    img = Image.new('RGB', (W, H))
    px = img.load()
    for y in range(H):
        for x in range(W):
            d = math.hypot((x - 160) / 1.3, y - 92)
            t = min(1.0, d / 150.0)
            px[x, y] = lerp((90, 40, 120), (6, 4, 16), t ** 0.6)
    d = ImageDraw.Draw(img)
    d.rectangle([100, 80, 220, 106], fill=(20, 10, 36), outline=(255, 170, 60))
    centred_text(img, 200, 'tap to go on', (220, 200, 255))
    save_png(img, os.path.join(out, 'burstglow.png'))


# ---------------------------------------------------------------- puzzle pictures

def make_pictures(out):
    pics = os.path.join(out, 'Pics')
    os.makedirs(pics, exist_ok=True)

    # Sunset over hills.
    img = vertical_gradient(240, 240, (40, 30, 110), (250, 150, 80))
    d = ImageDraw.Draw(img)
    d.ellipse([80, 90, 160, 170], fill=(255, 220, 120))
    for i, (base, colour) in enumerate(((150, (60, 40, 90)), (175, (40, 70, 60)), (205, (20, 40, 30)))):
        pts = [(0, 240)] + [(x, base + 18 * math.sin(x / (25 + 9 * i) + i)) for x in range(0, 241, 8)] + [(240, 240)]
        d.polygon(pts, fill=colour)
    for (x, y) in ((30, 30), (200, 20), (120, 40), (60, 70), (180, 60)):
        d.point((x, y), fill=(255, 255, 255))
    save_png(img, os.path.join(pics, 'sunset.png'))

    # Coloured rings.
    img = Image.new('RGB', (240, 240))
    px = img.load()
    for y in range(240):
        for x in range(240):
            d = math.hypot(x - 120, y - 120)
            a = math.atan2(y - 120, x - 120)
            band = int(d / 15)
            hue = (band * 0.13 + (a / (2 * math.pi)) * (band % 2)) % 1.0
            r = int(127 + 127 * math.cos(2 * math.pi * hue))
            g = int(127 + 127 * math.cos(2 * math.pi * (hue - 1 / 3)))
            b = int(127 + 127 * math.cos(2 * math.pi * (hue - 2 / 3)))
            px[x, y] = (r, g, b)
    save_png(img, os.path.join(pics, 'rings.png'))

    # Blocks of colour with numbers, the easiest to solve.
    img = Image.new('RGB', (240, 240), (240, 236, 220))
    d = ImageDraw.Draw(img)
    blocks = [((0, 0, 119, 89), (210, 40, 40)), ((120, 0, 239, 59), (240, 200, 40)),
              ((120, 60, 179, 149), (40, 80, 200)), ((0, 90, 59, 239), (30, 30, 30)),
              ((180, 60, 239, 239), (60, 160, 90)), ((60, 150, 179, 239), (240, 236, 220))]
    for (box, colour) in blocks:
        d.rectangle(box, fill=colour)
    for k in (59, 119, 179):
        d.line([(k, 0), (k, 239)], fill=(10, 10, 10), width=3)
        d.line([(0, k), (239, k)], fill=(10, 10, 10), width=3)
    for i in range(16):
        text(img, (i % 4) * 60 + 24, (i // 4) * 60 + 26, '%d' % (i + 1), (255, 255, 255), scale=2, shadow=(0, 0, 0))
    save_png(img, os.path.join(pics, 'blocks.png'))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'assets')
    os.makedirs(out, exist_ok=True)
    make_font(os.path.join(out, 'snsmalfont.png'), (140, 255, 140), (10, 40, 10))
    make_font(os.path.join(out, 'ssmalfont.png'), (255, 255, 255), (20, 20, 60), top=(200, 220, 255))
    make_font(os.path.join(out, 'gsmalfont.png'), (255, 200, 80), (60, 20, 4), top=(255, 240, 160))
    # The engine's default font (font 0: "Loading...", the chain game's
    # counter). Its face is a strong colour that differs from every grey by
    # half the range in some channel, so that it reads on black and on the
    # chain game's backdrop brightening to light grey alike.
    make_font(os.path.join(out, 'smalfont.bmp'), (255, 64, 0), (48, 12, 0))
    make_items(out)
    make_chain_sprites(out)
    make_boxes(out)
    make_menu(out)
    make_game_backgrounds(out)
    make_pictures(out)


if __name__ == '__main__':
    main()

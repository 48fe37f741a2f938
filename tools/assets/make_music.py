#!/usr/bin/python3
"""Synthesizes the collection's two music loops and encodes them with lame
(mono, 22,050 Hz, 32 kbit/s). Both tunes are our own: the notes below were
written for this project.

Usage: make_music.py [out-dir]   (default: assets/ of the repository)
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050

NAMES = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}


def freq(note):
    """'A4', 'C#5', 'Bb3' -> Hz."""
    name, rest = note[0], note[1:]
    semitone = NAMES[name]
    if rest[0] == '#':
        semitone, rest = semitone + 1, rest[1:]
    elif rest[0] == 'b':
        semitone, rest = semitone - 1, rest[1:]
    midi = 12 * (int(rest) + 1) + semitone
    return 440.0 * 2 ** ((midi - 69) / 12)


def render(voices, beats, bpm):
    """voices: list of (wave, gain, decay, [(start beat, length beats, note)]).
    Returns the mixed loop as floats, exactly beats long so it repeats cleanly."""
    beat = 60.0 / bpm
    total = int(round(beats * beat * RATE))
    mix = [0.0] * total
    for shape, gain, decay, notes in voices:
        for start, length, note in notes:
            if note is None:
                continue
            f = freq(note)
            s0 = int(start * beat * RATE)
            n = int(length * beat * RATE)
            for i in range(n):
                t = i / RATE
                phase = (f * t) % 1.0
                if shape == 'square':
                    v = 1.0 if phase < 0.5 else -1.0
                elif shape == 'triangle':
                    v = 4.0 * abs(phase - 0.5) - 1.0
                elif shape == 'saw':
                    v = 2.0 * phase - 1.0
                else:
                    v = math.sin(2 * math.pi * phase)
                attack = min(1.0, i / (0.004 * RATE))
                release = min(1.0, (n - i) / (0.01 * RATE))
                env = attack * release * math.exp(-decay * t)
                k = (s0 + i) % total
                mix[k] += gain * env * v
    peak = max(1e-9, max(abs(x) for x in mix))
    return [0.85 * x / peak for x in mix]


def write_mp3(samples, path, repeats):
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, 'loop.wav')
        with wave.open(wav, 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            frames = b''.join(struct.pack('<h', int(x * 32767)) for x in samples)
            w.writeframes(frames * repeats)
        subprocess.run(['lame', '--quiet', '-m', 'm', '-b', '32', '--resample', '22.05',
                        '--noreplaygain', wav, path], check=True)


def seq(start, step, notes):
    """Notes one after another, each step beats long ('-' is a rest, '.' holds
    the note before it one step longer)."""
    out = []
    for i, n in enumerate(notes.split()):
        if n == '.':
            at, length, held = out[-1]
            out[-1] = (at, length + step, held)
        else:
            out.append((start + i * step, step, None if n == '-' else n))
    return out


def glow_tune():
    """The puzzle and chain music: a calm minor loop, 4 bars of 4/4."""
    bass = []
    for bar, root in enumerate(('D2', 'Bb1', 'F2', 'C2')):
        bass += seq(bar * 4, 1, ' '.join([root] * 4))
    chords = []
    for bar, triad in enumerate((('D4', 'F4', 'A4'), ('D4', 'F4', 'Bb4'), ('C4', 'F4', 'A4'), ('C4', 'E4', 'G4'))):
        for note in triad:
            chords.append((bar * 4, 4, note))
    lead = seq(0, 0.5, 'A4 - D5 C5 A4 - F4 G4  '
                       'Bb4 - A4 F4 D4 - - -  '
                       'C5 - A4 C5 F5 E5 C5 -  '
                       'E5 D5 C5 - G4 - E4 -')
    return render([('triangle', 0.9, 1.5, bass), ('sine', 0.25, 0.4, chords), ('square', 0.22, 3.0, lead)],
                  16, 112)


def hop_tune():
    """The snake music: a bright, syncopated loop, 4 bars of 4/4."""
    bass = seq(0, 0.5, 'G2 - G3 - E2 - E3 -  C2 - C3 - D2 - D3 -  '
                       'G2 - G3 - B1 - B2 -  C2 - D2 - E2 - D2 -')
    # Sixteenths. A syncopated figure circling E5 and D5 reaches a step
    # higher each bar, G5, A5, then B5, and the last bar falls back onto D5
    # so the loop leans into its first bar again.
    lead = seq(0, 0.25, 'E5 . D5 E5 . G5 . .  F#5 . E5 . B4 . . .  '
                        'E5 . D5 E5 . A5 . .  G5 . F#5 . D5 . - -  '
                        'B5 . . A5 . G5 . A5  . . G5 . E5 . D5 .  '
                        'A5 . G5 E5 . F#5 . .  E5 . . D5 . . - -')
    ticks = seq(0, 0.5, ' '.join(['G6', '-', 'D6', '-'] * 8))
    return render([('triangle', 0.8, 4.0, bass), ('square', 0.28, 6.0, lead), ('sine', 0.08, 30.0, ticks)],
                  16, 138)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'assets')
    os.makedirs(out, exist_ok=True)
    write_mp3(glow_tune(), os.path.join(out, 'burstglow.mp3'), 1)
    write_mp3(hop_tune(), os.path.join(out, 'Popcorn.mp3'), 1)


if __name__ == '__main__':
    main()

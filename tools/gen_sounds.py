#!/usr/bin/python3
"""Synthesises the game's sound cues into content/sounds/ (16-bit PCM, mono, 44.1 kHz).

Each cue is built from sine partials, filtered noise and simple envelopes; noise comes
from fixed seeds so every run writes the same bytes. One-shots get a few milliseconds of
fade at both ends so they never click; the background loop is built circularly (notes and
reverb tails that run past the end wrap to the start) so it repeats without a seam.

Usage: gen_sounds.py [OUTPUT_DIR]    (default: content/sounds next to this tools/ folder)
"""

import math
import os
import sys
import wave

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SR = 44100


def note_hz(name):
    """'A4' -> 440.0; sharps written as 'C#5'."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semis -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((semis + 12 * (octave - 4)) / 12)


def t_axis(dur):
    return np.arange(int(round(dur * SR))) / SR


def env_ad(n, attack, decay_tau):
    """Fast linear attack then exponential decay with time constant decay_tau (s)."""
    t = np.arange(n) / SR
    a = np.clip(t / max(attack, 1e-6), 0, 1)
    return a * np.exp(-np.maximum(t - attack, 0) / decay_tau)


def partials(freq, dur, parts, phase_seed=0):
    """Sum of sine partials [(ratio, gain, decay_tau)], each with its own decay."""
    t = t_axis(dur)
    out = np.zeros_like(t)
    for k, (ratio, gain, tau) in enumerate(parts):
        ph = (phase_seed * 0.37 + k * 0.61) % 1.0 * 2 * math.pi
        out += gain * np.sin(2 * math.pi * freq * ratio * t + ph) * np.exp(-t / tau)
    # The random start phases would step from silence, and a cut-off decay would stop
    # abruptly: ramp both ends.
    return fade(out, 0.002, min(0.03, dur * 0.15))


def bell(freq, dur, bright=1.0):
    return partials(freq, dur, [(1, 1.0, dur * 0.45), (2.0, 0.35 * bright, dur * 0.22),
                                (3.01, 0.18 * bright, dur * 0.12), (4.2, 0.08 * bright, dur * 0.07)])


def mallet(freq, dur):
    return partials(freq, dur, [(1, 1.0, 0.28), (4.0, 0.12, 0.05), (2.0, 0.10, 0.12)])


def one_pole_lp(x, cutoff):
    """One-pole low-pass; cutoff may be a scalar or a per-sample array (Hz)."""
    c = np.broadcast_to(np.asarray(cutoff, dtype=np.float64), x.shape)
    a = 1.0 - np.exp(-2 * math.pi * c / SR)
    y = np.empty_like(x)
    s = 0.0
    for i in range(len(x)):
        s += a[i] * (x[i] - s)
        y[i] = s
    return y


def svf_bandpass(x, cutoff, q=2.0):
    """Chamberlin state-variable band-pass with a per-sample cutoff (Hz)."""
    c = np.broadcast_to(np.asarray(cutoff, dtype=np.float64), x.shape)
    f = 2 * np.sin(math.pi * np.minimum(c, SR / 6) / SR)
    damp = 1.0 / q
    low = band = 0.0
    y = np.empty_like(x)
    for i in range(len(x)):
        low += f[i] * band
        high = x[i] - low - damp * band
        band += f[i] * high
        y[i] = band
    return y


def noise(n, seed):
    return np.random.default_rng(seed).uniform(-1.0, 1.0, n)


def place(buf, sig, at):
    i = int(round(at * SR))
    j = min(len(buf), i + len(sig))
    buf[i:j] += sig[:j - i]


def fade(x, fin=0.003, fout=0.008):
    n_in, n_out = int(fin * SR), int(fout * SR)
    y = x.copy()
    if n_in:
        y[:n_in] *= 0.5 - 0.5 * np.cos(np.linspace(0, math.pi, n_in))
    if n_out:
        y[-n_out:] *= 0.5 + 0.5 * np.cos(np.linspace(0, math.pi, n_out))
    return y


def normalise(x, peak):
    m = np.max(np.abs(x))
    return x * (peak / m) if m > 0 else x


def write_wav(path, x):
    pcm = np.round(np.clip(x, -1.0, 1.0) * 32767.0).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(pcm.tobytes())


# ---------------------------------------------------------------- cues


def place_sound():
    # A soft wooden thud: a low sine dropping in pitch plus a muffled click on top.
    dur = 0.12
    t = t_axis(dur)
    f = 95 + 120 * np.exp(-t / 0.018)
    body = np.sin(2 * math.pi * np.cumsum(f) / SR) * env_ad(len(t), 0.002, 0.035)
    knock = partials(640, dur, [(1, 1.0, 0.012), (1.5, 0.5, 0.008)])
    click = one_pole_lp(noise(len(t), 11), 2500) * env_ad(len(t), 0.0005, 0.006)
    return fade(body + 0.35 * knock + 0.8 * click, 0.001, 0.02)


def select_sound():
    # A small rising blip when a piece is lifted.
    dur = 0.09
    t = t_axis(dur)
    f = 520 * 2 ** (t / dur * 0.9)
    x = np.sin(2 * math.pi * np.cumsum(f) / SR) * env_ad(len(t), 0.004, 0.03)
    x += 0.25 * np.sin(2 * 2 * math.pi * np.cumsum(f) / SR) * env_ad(len(t), 0.004, 0.02)
    return fade(x, 0.002, 0.015)


def explode_sound():
    # A bright upward noise sweep under a quick cascade of high chimes.
    dur = 0.55
    n = int(dur * SR)
    t = np.arange(n) / SR
    sweep = svf_bandpass(noise(n, 21), 900 * 2 ** (t / dur * 3.2), q=3.0)
    sweep *= np.clip(t / 0.05, 0, 1) * np.exp(-t / 0.16)
    out = 0.7 * sweep
    chimes = ["E6", "G6", "B6", "E7", "G#6", "B7"]
    rng = np.random.default_rng(22)
    for k, name in enumerate(chimes):
        at = 0.02 + 0.045 * k + rng.uniform(0, 0.01)
        sig = bell(note_hz(name), dur - at, bright=0.6) * (0.55 - 0.05 * k)
        place(out, sig, at)
    sparkle = one_pole_lp(noise(n, 23), 9000) - one_pole_lp(noise(n, 23), 4000)
    out += 0.5 * sparkle * np.exp(-t / 0.12) * (0.6 + 0.4 * np.sin(2 * math.pi * 38 * t))
    return fade(out, 0.002, 0.06)


def click_sound():
    dur = 0.05
    t = t_axis(dur)
    x = partials(1750, dur, [(1, 1.0, 0.010), (2.3, 0.3, 0.005)])
    x += 0.4 * one_pole_lp(noise(len(t), 31), 6000) * env_ad(len(t), 0.0003, 0.003)
    return fade(x, 0.0005, 0.01)


def gameover_sound():
    # Three falling notes (G4, E4, C4), the last one held a little longer.
    dur = 1.2
    out = np.zeros(int(dur * SR))
    for k, (name, at, ln) in enumerate((("G4", 0.0, 0.45), ("E4", 0.28, 0.45), ("C4", 0.56, 0.64))):
        f = note_hz(name)
        sig = partials(f, ln, [(1, 1.0, 0.35), (2, 0.30, 0.18), (3, 0.12, 0.10), (0.5, 0.15, 0.3)])
        vib = 1 + 0.004 * np.sin(2 * math.pi * 5.0 * t_axis(ln))
        sig = sig * vib
        place(out, fade(sig, 0.008, 0.05), at)
    return fade(one_pole_lp(out, 3500), 0.002, 0.08)


def newrecord_sound():
    # Ascending fanfare C5 E5 G5, then a held C major chord with a shimmer.
    dur = 1.0
    out = np.zeros(int(dur * SR))

    def brass(freq, ln):
        t = t_axis(ln)
        saw = np.zeros_like(t)
        for h in range(1, 9):
            saw += np.sin(2 * math.pi * freq * h * t) / h
        env = np.clip(t / 0.02, 0, 1) * np.exp(-t / (ln * 0.8))
        return one_pole_lp(saw * env, 2600)

    for name, at in (("C5", 0.0), ("E5", 0.11), ("G5", 0.22)):
        place(out, fade(brass(note_hz(name), 0.16), 0.003, 0.03), at)
    for name in ("C5", "E5", "G5", "C6"):
        place(out, fade(brass(note_hz(name), 0.66) * 0.55, 0.003, 0.2), 0.33)
        place(out, bell(note_hz(name) * 2, 0.6, 0.5) * 0.25, 0.36)
    return fade(out, 0.002, 0.1)


def startgame_sound():
    # A rising chime arpeggio.
    dur = 0.62
    out = np.zeros(int(dur * SR))
    for k, name in enumerate(("C5", "E5", "G5", "C6")):
        at = 0.07 * k
        place(out, bell(note_hz(name), dur - at) * (0.8 + 0.1 * k), at)
    return fade(out, 0.002, 0.08)


def invalid_sound():
    # Two low, soft square-ish boops falling a fourth.
    dur = 0.2
    out = np.zeros(int(dur * SR))
    for name, at, ln in (("A3", 0.0, 0.09), ("E3", 0.085, 0.115)):
        t = t_axis(ln)
        f = note_hz(name)
        sq = np.sin(2 * math.pi * f * t) + np.sin(2 * math.pi * 3 * f * t) / 3 + np.sin(2 * math.pi * 5 * f * t) / 5
        sig = one_pole_lp(sq, 900) * env_ad(len(t), 0.004, ln * 0.6)
        place(out, fade(sig, 0.006, 0.02), at)
    return fade(out, 0.001, 0.02)


def scorecount_sound():
    dur = 0.04
    x = partials(2350, dur, [(1, 1.0, 0.007), (1.5, 0.35, 0.004)])
    return fade(x, 0.0005, 0.008)


def newblock_sound():
    # Whoosh (band-passed noise sweeping up) ending in a small pop.
    dur = 0.2
    n = int(dur * SR)
    t = np.arange(n) / SR
    w = svf_bandpass(noise(n, 41), 500 * 2 ** (t / 0.16 * 2.5), q=1.6)
    w *= np.sin(math.pi * np.clip(t / 0.17, 0, 1)) ** 2
    pop = np.zeros(n)
    place(pop, partials(880, 0.05, [(1, 1.0, 0.012), (2, 0.3, 0.006)]), 0.145)
    return fade(0.8 * w + 0.6 * pop, 0.002, 0.015)


def background_loop():
    # Eight seconds, four chords of two seconds (C, Am, F, G), soft pad, bass and a quiet
    # mallet arpeggio. Everything is added modulo the loop length and the reverb is a
    # circular convolution, so the end flows straight into the start.
    dur = 8.0
    n = int(dur * SR)
    out = np.zeros(n)

    def add_wrapped(sig, at):
        i = int(round(at * SR)) % n
        for k in range(0, len(sig), n):
            chunk = sig[k:k + n]
            j = (i + k) % n
            first = min(len(chunk), n - j)
            out[j:j + first] += chunk[:first]
            if first < len(chunk):
                out[:len(chunk) - first] += chunk[first:]

    chords = [("C3", ["C4", "E4", "G4", "B4"]), ("A2", ["A3", "C4", "E4", "G4"]),
              ("F2", ["F3", "A3", "C4", "E4"]), ("G2", ["G3", "B3", "D4", "F4"])]
    for ci, (bass, tones) in enumerate(chords):
        at = 2.0 * ci
        # Pad: detuned sines with a slow swell that overlaps the next chord.
        ln = 2.6
        t = t_axis(ln)
        env = np.sin(math.pi * np.clip(t / ln, 0, 1)) ** 1.5
        pad = np.zeros_like(t)
        for k, name in enumerate(tones):
            f = note_hz(name)
            for det in (-0.0018, 0.0018):
                pad += np.sin(2 * math.pi * f * (1 + det) * t + k) * (0.22 if k else 0.26)
        add_wrapped(pad * env, at - 0.3)
        # Bass on beats one and three.
        for beat in (0.0, 1.0):
            bl = 0.9
            tb = t_axis(bl)
            fb = note_hz(bass)
            b = (np.sin(2 * math.pi * fb * tb) + 0.2 * np.sin(4 * math.pi * fb * tb)) * env_ad(len(tb), 0.01, 0.35)
            add_wrapped(fade(b, 0.005, 0.05) * 0.7, at + beat)
        # Arpeggio in eighth notes, an octave up.
        pattern = [0, 1, 2, 3, 2, 1, 2, 3]
        for k, p in enumerate(pattern):
            f = note_hz(tones[p]) * 2
            m = mallet(f, 0.6) * (0.30 if k % 2 == 0 else 0.22)
            add_wrapped(fade(m, 0.002, 0.05), at + 0.25 * k)

    # Small room: exponentially decaying, darkened noise as the impulse response.
    ir_len = int(1.4 * SR)
    ti = np.arange(ir_len) / SR
    ir = one_pole_lp(noise(ir_len, 51), 3000) * np.exp(-ti / 0.35)
    ir[0] = 0.0
    irf = np.zeros(n)
    irf[:ir_len] = ir
    wet = np.real(np.fft.ifft(np.fft.fft(out) * np.fft.fft(irf)))
    mix = out + 0.35 * wet / np.max(np.abs(wet)) * np.max(np.abs(out))
    return one_pole_lp(np.concatenate([mix, mix]), 5000)[n:]  # filter settled across the wrap


CUES = {
    "background": (background_loop, 0.50),
    "selectblock": (select_sound, 0.80),
    "place": (place_sound, 0.89),
    "explode": (explode_sound, 0.85),
    "click": (click_sound, 0.70),
    "gameover": (gameover_sound, 0.85),
    "newrecord": (newrecord_sound, 0.85),
    "startgame": (startgame_sound, 0.80),
    "invalid": (invalid_sound, 0.80),
    "scorecount": (scorecount_sound, 0.55),
    "newblock": (newblock_sound, 0.75),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "content", "sounds")
    os.makedirs(out, exist_ok=True)
    for name, (fn, peak) in CUES.items():
        write_wav(os.path.join(out, name + ".wav"), normalise(fn(), peak))
    print("sounds written to", out)


if __name__ == "__main__":
    main()

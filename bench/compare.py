"""The comparison itself: see bench/compare."""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
OPS = os.path.join(ROOT, "build", "bin", "pictavo_ops")
COMPOSE = os.path.join(ROOT, "build", "bin", "pictavo_compose")
OPEN = os.path.join(ROOT, "build", "bin", "pictavo_open")
SAVE = os.path.join(ROOT, "build", "bin", "pictavo_save")
DJPEG = "/usr/bin/djpeg"
CJPEG = "/usr/bin/cjpeg"
IM = "/usr/bin/convert"
PY = "/usr/bin/python3"

# name: (picture, pictavo operation, ImageMagick arguments, vips command, Pillow expression)
# {i} and {o} are the input and output files; Pillow expressions see `im` and must give an image.
CASES = {
    "negative": ("photo", "negative", ["-negate"], ["vips", "invert", "{i}", "{o}"], "ImageOps.invert(im)"),
    "gamma2": ("photo", "gamma2", ["-gamma", "2.0"], ["vips", "gamma", "{i}", "{o}", "--exponent", "0.5"],
               "im.point(lambda v: int(255 * (v / 255) ** 0.5))"),
    # scale=! normalises the kernel (a plain -convolve sums the nine pixels undivided)
    "convolve3x3": ("photo", "convolve3x3", ["-define", "convolve:scale=!", "-morphology", "Convolve",
                                             "3x3:1,1,1,1,1,1,1,1,1"],
                    ["vips", "conv", "{i}", "{o}", "{box3}", "--precision", "integer"],
                    "im.filter(ImageFilter.Kernel((3, 3), [1] * 9, 9))"),
    "colors256": ("photo", "colors256", ["+dither", "-colors", "256"], None, "im.quantize(256).convert('RGB')"),
    "grey": ("photo", "grey", ["-colorspace", "gray"], ["vips", "colourspace", "{i}", "{o}", "b-w"], "im.convert('L')"),
    "rotate30": ("photo", "rotate30", ["-background", "black", "-rotate", "-30"],
                 ["vips", "rotate", "{i}", "{o}", "30", "--interpolate", "bicubic"],
                 "im.rotate(30, resample=Image.BICUBIC, expand=True)"),
    "flip": ("photo", "flip", ["-flop"], ["vips", "flip", "{i}", "{o}", "horizontal"],
             "im.transpose(Image.FLIP_LEFT_RIGHT)"),
    "rotate90": ("photo", "rotate90", ["-rotate", "-90"], ["vips", "rot", "{i}", "{o}", "d90"],
                 "im.rotate(90, expand=True)"),
    # vips works Lab out in float: cast to 8 bits, as ours writes it
    "lab": ("photo", "lab", ["-colorspace", "Lab"],
            ["sh", "-c", "vips colourspace {i} {t} lab && vips cast {t} {o} uchar"], "im.convert('LAB')"),
    "gaussblur2": ("photo", "gaussblur2", ["-blur", "0x2"], ["vips", "gaussblur", "{i}", "{o}", "2"],
                   "im.filter(ImageFilter.GaussianBlur(2))"),
    "unsharp": ("photo", "unsharp", ["-unsharp", "0x2+0.5+0.05"], None, None),
    # radius 6, sigma 7: the same 13 taps as ours (0x7 would take about four times as many)
    "motionblur": ("photo", "motionblur", ["-motion-blur", "6x7+45"], None, None),
    # the peers run a different detector: for cost only
    "edges": ("photo", "edges", ["-canny", "0x1+10%+30%"], ["vips", "canny", "{i}", "{o}", "--sigma", "1.4"], None),
    "lanczos_down": ("photo", "lanczos-down", ["-filter", "Lanczos", "-resize", "1500x1000!"],
                     ["vips", "resize", "{i}", "{o}", "0.25", "--kernel", "lanczos3"],
                     "im.resize((1500, 1000), Image.LANCZOS)"),
    "lanczos_up": ("photo", "lanczos-up", ["-filter", "Lanczos", "-resize", "12000x8000!"],
                   ["vips", "resize", "{i}", "{o}", "2", "--kernel", "lanczos3"],
                   "im.resize((12000, 8000), Image.LANCZOS)"),
    "scale_down": ("photo", "fastlinear-down", ["-scale", "1500x1000!"], ["vips", "shrink", "{i}", "{o}", "4", "4"],
                   "im.resize((1500, 1000), Image.BOX)"),
    "sample_down": ("photo", "nearest-down", ["-sample", "1500x1000!"], ["vips", "subsample", "{i}", "{o}", "4", "4"],
                    "im.resize((1500, 1000), Image.NEAREST)"),
}
# Operations whose own time (without reading and writing the files) is shown too, with the
# time of the same operation in a single band.
OWN_TIME = {"lanczos-down", "lanczos-up", "fastlinear-down", "nearest-down"}


def magick_limits():
    """The system's ImageMagick policy caps its pixel cache at a size that a 12000 x 8000
    result exceeds; a policy of the benchmark's own raises the caps for its runs."""
    folder = os.path.join(OUT, "magick")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "policy.xml"), "w") as f:
        f.write('<policymap>\n'
                '  <policy domain="resource" name="memory" value="8GiB"/>\n'
                '  <policy domain="resource" name="map" value="8GiB"/>\n'
                '  <policy domain="resource" name="area" value="1GP"/>\n'
                '  <policy domain="resource" name="disk" value="16GiB"/>\n'
                '</policymap>\n')
    os.environ["MAGICK_CONFIGURE_PATH"] = folder


def box3():
    """The 3 x 3 box as a vips integer mask: all ones, scale 9, offset 0."""
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, "box3.mat")
    with open(path, "w") as f:
        f.write("3 3 9 0\n1 1 1\n1 1 1\n1 1 1\n")
    return path


def picture(name):
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name + ".ppm")
    if not os.path.exists(path):
        size = {"photo": "6000x4000"}[name]
        # A fixed seed makes the same fractal picture on every machine.
        subprocess.run([IM, "-seed", "20261215", "-size", size, "plasma:fractal", "-depth", "8", path], check=True)
    return path


def overlay():
    """A 6000 x 4000 overlay, mostly opaque with soft edges and a transparent window, written as
    an RGBA TIFF for the peers and as a PPM with a PGM of its alpha for Pictavo."""
    os.makedirs(OUT, exist_ok=True)
    tif = os.path.join(OUT, "overlay.tif")
    ppm, pgm = os.path.join(OUT, "overlay.ppm"), os.path.join(OUT, "overlay_alpha.pgm")
    if not (os.path.exists(tif) and os.path.exists(ppm) and os.path.exists(pgm)):
        subprocess.run([IM, "-size", "6000x4000", "gradient:#c08040-#3060a0", "-depth", "8", ppm], check=True)
        subprocess.run([IM, "-size", "6000x4000", "radial-gradient:white-gray40", "-fill", "black", "-draw",
                        "rectangle 1200,900 4800,3100", "-depth", "8", pgm], check=True)
        subprocess.run([IM, ppm, pgm, "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "8",
                        "-compress", "none", tif], check=True)
    return tif, ppm, pgm


def compose_case(runs):
    src = picture("photo")
    tif, ppm, pgm = overlay()
    out = os.path.join(OUT, "out.ppm")
    if not os.path.exists(COMPOSE):
        print(f"{'composite':13s} (not built yet)")
        return
    v = os.path.join(OUT, "out.v")
    peers = {
        "imagemagick": [IM, src, tif, "-composite", "-background", "white", "-flatten", out],
        "vips": ["sh", "-c", f"vips composite2 {src} {tif} {v} over && vips flatten {v} {out} --background 255"],
        "pillow": [PY, "-c", "import sys\nfrom PIL import Image\nb = Image.open(sys.argv[1]).convert('RGBA')\n"
                   "o = Image.open(sys.argv[2])\nr = Image.alpha_composite(b, o)\n"
                   "w = Image.new('RGB', r.size, 'white')\nw.paste(r, mask=r.getchannel('A'))\nw.save(sys.argv[3])\n",
                   src, tif, out],
    }
    race("composite", [COMPOSE, src, ppm, pgm, out], peers, runs)


def photo_jpeg():
    """The photo as a 24-megapixel JPEG of a camera's usual make: quality 90, colour sampled
    two by two."""
    path = os.path.join(OUT, "photo.jpg")
    if not os.path.exists(path):
        subprocess.run([IM, picture("photo"), "-quality", "90", "-sampling-factor", "2x2", path], check=True)
    return path


def open_jpeg_case(runs):
    """Opening the JPEG through TImageIO against libjpeg-turbo's own djpeg (the library's
    limit) and ImageMagick, each writing the same PPM; then the open alone against djpeg
    decoding to nowhere."""
    if not os.path.exists(OPEN):
        print(f"{'open-jpeg':13s} (not built yet)")
        return
    src = photo_jpeg()
    # The PPM goes to memory where the system has a memory filesystem, so that the disk's
    # writing back does not decide a race of decoders.
    out = os.path.join("/dev/shm" if os.path.isdir("/dev/shm") else OUT, "pictavo-open-jpeg.ppm")
    peers = {"djpeg": [DJPEG, "-outfile", out, src], "imagemagick": [IM, src, out]}
    line = ""
    env = dict(os.environ, PICTAVO_OPS_TIME="1")
    alone, bare = [], []
    for _ in range(runs):
        err = subprocess.run([OPEN, src, out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=env, text=True).stderr
        alone.append(float(err.split("op-seconds")[-1].split()[0]))
        t = time.perf_counter()
        subprocess.run([DJPEG, "-outfile", os.devnull, src], check=True)
        bare.append(time.perf_counter() - t)
    ratios = [a / b for a, b in zip(alone, bare)]
    a, b = statistics.median(alone), statistics.median(bare)
    line += (f" | open alone {a:6.3f} against djpeg to nowhere {b:6.3f} ratio {statistics.median(ratios):5.2f}"
             f" ({min(ratios):4.2f}..{max(ratios):4.2f})")
    race("open-jpeg", [OPEN, src, out], peers, runs, line)
    if out.startswith("/dev/shm") and os.path.exists(out):
        os.remove(out)


def photo_png(alpha=False):
    """The photo as ImageMagick writes a PNG by default (its filters and compression), in colour
    or with a soft alpha channel."""
    path = os.path.join(OUT, "photo-alpha.png" if alpha else "photo.png")
    if not os.path.exists(path):
        extra = ["-alpha", "set", "-channel", "A", "-fx", "0.25+i/w/2", "+channel", "png32:" + path] if alpha \
            else ["png24:" + path]
        subprocess.run([IM, picture("photo")] + extra, check=True)
    return path


def open_png_case(name, runs, other=None):
    """Opening the PNG through TImageIO against libvips and ImageMagick, each writing the same
    PPM (the alpha channel left out, as ours writes it); then the open alone. With other, a
    second build of pictavo_open races this one too, pair by pair."""
    if not os.path.exists(OPEN):
        print(f"{name:13s} (not built yet)")
        return
    src = photo_png(alpha=name == "open-png-alpha")
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else OUT
    out = os.path.join(shm, "pictavo-open-png.ppm")
    peers = {"vips": ["sh", "-c", f"vips extract_band {src} {out}[format=ppm] 0 --n 3" if "alpha" in name
                      else f"vips copy {src} {out}"],
             "imagemagick": [IM, src, "-alpha", "off", out]}
    if other:
        peers["other build"] = [other, src, out]
    race(name, [OPEN, src, out], peers, runs, f" | open alone {own_time([OPEN, src, out], runs):6.3f}")
    if out.startswith("/dev/shm") and os.path.exists(out):
        os.remove(out)


def run_once(cmd, env=None):
    """Seconds and peak resident set (MiB) of one run of cmd; None when it fails."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    took = time.perf_counter() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    return (took, usage.ru_maxrss / 1024) if p.returncode == 0 else None


def timed(cmd, runs):
    """Median seconds of cmd alone, for rows that have no peer."""
    times = []
    for _ in range(runs):
        got = run_once(cmd)
        if got is None:
            raise subprocess.CalledProcessError(1, cmd)
        times.append(got[0])
    return statistics.median(times)


def paired(ours, peers, runs):
    """Ours raced against each peer in pairs: every pair runs the two back to back (A B, then
    B A on the next run, so that neither side always goes first), and a change in the machine's
    load falls on both sides of a pair alike. Gives {peer: [(ours, peer, our RSS, peer RSS)]},
    None for a peer that failed on the picture."""
    pairs = {name: [] for name in peers}
    for r in range(runs):
        for name, cmd in peers.items():
            if pairs[name] is None:
                continue
            got = {}
            for side in (("ours", "peer") if r % 2 == 0 else ("peer", "ours")):
                got[side] = run_once(ours if side == "ours" else cmd)
                if got[side] is None:
                    if side == "ours":
                        raise subprocess.CalledProcessError(1, ours)
                    break
            if got.get("peer") is None:
                # A peer that crashes on the picture is reported, not timed.
                pairs[name] = None
                continue
            pairs[name].append((got["ours"][0], got["peer"][0], got["ours"][1], got["peer"][1]))
    return pairs


def load():
    return os.getloadavg()[0]


def race(name, ours, peers, runs, extra="", megapixels=None):
    """One row: our median seconds, then for each peer its median, the median of the per-pair
    ratios (ours / peer, below 1 is faster) and their spread, and the load average over the
    row's runs. With megapixels the times are milliseconds per megapixel of the input, each
    followed by the side's peak resident set."""
    before = load()
    pairs = paired(ours, peers, runs)
    show = (lambda t: f"{t:7.3f}") if megapixels is None else (lambda t: f"{t * 1000 / megapixels:6.1f} ms/MP")
    mine = [p[0] for ps in pairs.values() if ps for p in ps]
    line = f"{name:13s} pictavo {show(statistics.median(mine))}" if mine else f"{name:13s} pictavo    -   "
    if megapixels is not None and mine:
        line += f" {max(p[2] for ps in pairs.values() if ps for p in ps):6.0f} MiB"
    for peer, ps in pairs.items():
        if ps is None:
            line += f" | {peer} (failed)"
            continue
        ratios = [a / b for a, b, _, _ in ps]
        line += (f" | {peer} {show(statistics.median(b for _, b, _, _ in ps))} ratio {statistics.median(ratios):5.2f}"
                 f" ({min(ratios):4.2f}..{max(ratios):4.2f})")
        if megapixels is not None:
            line += f" {max(r for _, _, _, r in ps):6.0f} MiB"
    print(f"{line}{extra} | load {before:4.1f}..{load():4.1f}", flush=True)
    return pairs


def own_time(cmd, runs, bands=None):
    """Median of the operation's own seconds as pictavo_ops reports them."""
    env = dict(os.environ, PICTAVO_OPS_TIME="1")
    if bands:
        env["PICTAVO_BANDS"] = str(bands)
    times = []
    for _ in range(runs):
        err = subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                             text=True).stderr
        times.append(float(err.split("op-seconds")[-1].split()[0]))
    return statistics.median(times)


# ---- overlay objects: a clip art laid at half strength, and a flatten with captions ----
OBJECTS = os.path.join(ROOT, "build", "bin", "pictavo_objects")


def clip_art():
    """A 400 x 400 clip art with soft alpha: a PPM with a PGM of its alpha for Pictavo, a PNG
    with both for the peers."""
    os.makedirs(OUT, exist_ok=True)
    ppm, pgm, png = (os.path.join(OUT, n) for n in ("art.ppm", "art_alpha.pgm", "art.png"))
    if not all(os.path.exists(p) for p in (ppm, pgm, png)):
        subprocess.run([IM, "-seed", "400", "-size", "400x400", "plasma:red-blue", "-depth", "8", ppm], check=True)
        subprocess.run([IM, "-size", "400x400", "radial-gradient:white-black", "-depth", "8", pgm], check=True)
        subprocess.run([IM, ppm, pgm, "-alpha", "off", "-compose", "CopyOpacity", "-composite", png], check=True)
    return ppm, pgm, png


def objects_case(name, runs):
    if not os.path.exists(OBJECTS):
        print(f"{name:13s} (not built yet)")
        return
    src = picture("photo")
    ppm, pgm, png = clip_art()
    out = os.path.join(OUT, "out.ppm")
    ours = [OBJECTS, name, src, ppm, pgm, out]
    if name == "flatten":
        print(f"{name:13s} pictavo {timed(ours, runs):7.3f} (50 captions, half translucent, and a shadowed clip art)",
              flush=True)
        return
    v1, v2, v3 = (os.path.join(OUT, n) for n in ("art1.v", "art2.v", "out.v"))
    cmds = {
        "imagemagick": [IM, src, "(", png, "-filter", "Lanczos", "-resize", "2000x2000!", ")", "-geometry",
                        "+2000+1000", "-compose", "dissolve", "-define", "compose:args=50", "-composite", out],
        "vips": ["sh", "-c", f"vips resize {png} {v1} 5 --kernel lanczos3 && "
                 f"vips linear {v1} {v2} '1 1 1 0.5' '0 0 0 0' --uchar && "
                 f"vips composite2 {src} {v2} {v3} over --x 2000 --y 1000 && vips flatten {v3} {out}"],
        "pillow": [PY, "-c", "import sys\nfrom PIL import Image\nb = Image.open(sys.argv[1]).convert('RGBA')\n"
                   "a = Image.open(sys.argv[2]).convert('RGBA').resize((2000, 2000), Image.LANCZOS)\n"
                   "a.putalpha(a.getchannel('A').point(lambda v: v // 2))\n"
                   "b.alpha_composite(a, (2000, 1000))\nb.convert('RGB').save(sys.argv[3])\n", src, png, out],
    }
    race(name, ours, cmds, runs)


# ---- frame-autofit: FRAME1 scaled to the picture, the picture fitted into its window ----
DECORATE = os.path.join(ROOT, "build", "bin", "pictavo_decorate")


def frame_case(runs):
    if not os.path.exists(DECORATE):
        print(f"{'frame-autofit':13s} (not built yet)")
        return
    src = picture("photo")
    lib = os.path.join(ROOT, "build", "bin", "frames.dll")
    png = os.path.join(OUT, "frame1.png")
    subprocess.run([DECORATE, "extract", lib, "FRAME1", png], check=True)
    w, h, x, y = subprocess.run([DECORATE, "plan", src, png], check=True, capture_output=True,
                                text=True).stdout.split()
    with open(png, "rb") as f:
        head = f.read(24)
    fw, fh = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
    out = os.path.join(OUT, "out.ppm")
    v = lambda n: os.path.join(OUT, n + ".v")
    cmds = {
        "imagemagick": [IM, src, "-filter", "Lanczos", "-resize", f"{w}x{h}!", "-background", "white", "-gravity",
                        "center", "-extent", "6000x4000", "(", png, "-filter", "Lanczos", "-resize", "6000x4000!",
                        ")", "-composite", "-alpha", "off", out],
        "vips": ["sh", "-c",
                 f"vips resize {src} {v('a')} {int(w) / 6000} --vscale {int(h) / 4000} --kernel lanczos3 && "
                 f"vips embed {v('a')} {v('b')} {x} {y} 6000 4000 --extend background --background 255 && "
                 f"vips resize {png} {v('c')} {6000 / fw} --vscale {4000 / fh} --kernel lanczos3 && "
                 f"vips composite2 {v('b')} {v('c')} {v('d')} over && vips flatten {v('d')} {out}"],
        "pillow": [PY, "-c", "import sys\nfrom PIL import Image\nw, h, x, y = map(int, sys.argv[3:7])\n"
                   "p = Image.open(sys.argv[1]).convert('RGB').resize((w, h), Image.LANCZOS)\n"
                   "c = Image.new('RGBA', (6000, 4000), 'white')\nc.paste(p, (x, y))\n"
                   "f = Image.open(sys.argv[2]).convert('RGBA').resize((6000, 4000), Image.LANCZOS)\n"
                   "Image.alpha_composite(c, f).convert('RGB').save(sys.argv[7])\n", src, png, w, h, x, y, out],
    }
    strip = subprocess.run([DECORATE, "strip", src, os.path.join(ROOT, "build", "bin", "frames_t.dll")], check=True,
                           capture_output=True, text=True).stdout.strip()
    race("frame-autofit", [DECORATE, "frame", src, png, out], cmds, runs, " | " + strip)


# ---- saving: the photo's PPM written as JPEG, GIF and BMP ----
# name: (pictavo format, extension, {peer: command}); {i} is the PPM, {o} the file written.
# Every peer writes with the settings of ours: JPEG quality 90 with colour sampled two by two
# (ImageMagick's own default at 90 is one by one, vips's is too), baseline, standard Huffman
# tables; GIF with 256 colours and no dithering; BMP as 24-bit colour without compression.
SAVES = {
    "save-jpeg": ("jpeg", "jpg", {
        "cjpeg": [CJPEG, "-quality", "90", "-outfile", "{o}", "{i}"],
        "imagemagick": [IM, "{i}", "-quality", "90", "-sampling-factor", "2x2", "{o}"],
        "vips": ["vips", "jpegsave", "{i}", "{o}", "--Q", "90", "--subsample-mode", "on"],
        "pillow": [PY, "-c", "import sys\nfrom PIL import Image\n"
                   "Image.open(sys.argv[1]).save(sys.argv[2], quality=90, subsampling=2)\n", "{i}", "{o}"],
    }),
    "save-gif": ("gif", "gif", {
        "imagemagick": [IM, "{i}", "+dither", "-colors", "256", "{o}"],
        "vips": ["vips", "gifsave", "{i}", "{o}", "--dither", "0"],
        "pillow": [PY, "-c", "import sys\nfrom PIL import Image\n"
                   "Image.open(sys.argv[1]).quantize(256, dither=Image.Dither.NONE).save(sys.argv[2])\n",
                   "{i}", "{o}"],
    }),
    "save-bmp": ("bmp", "bmp", {
        "imagemagick": [IM, "{i}", "BMP3:{o}"],
        "pillow": [PY, "-c", "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n",
                   "{i}", "{o}"],
    }),
}


def save_case(name, runs):
    """Ours with the safe save (temporary, data synced, renamed over the target) against the
    peers' plain writes, every file going to the same place: memory where the system has a
    memory filesystem, where a sync costs nothing, so the encoders are what is raced. Then
    the same save into the bench folder on disk, where the sync waits for the disk."""
    if not os.path.exists(SAVE):
        print(f"{name:13s} (not built yet)")
        return
    fmt, ext, peers = SAVES[name]
    src = picture("photo")
    folder = "/dev/shm" if os.path.isdir("/dev/shm") else OUT
    ours = [SAVE, fmt, src, os.path.join(folder, f"pictavo-save.{ext}")]
    outs = {"pictavo": ours[-1]}
    cmds = {}
    for peer, cmd in peers.items():
        outs[peer] = os.path.join(folder, f"pictavo-save-{peer}.{ext}")
        cmds[peer] = [a.format(i=src, o=outs[peer]) for a in cmd]
    line = ""
    if folder != OUT:
        disk = os.path.join(OUT, f"pictavo-save.{ext}")
        line += f" | pictavo into {OUT} {timed([SAVE, fmt, src, disk], runs):7.3f}"
        os.remove(disk)
    race(name, ours, cmds, runs, line)
    for out in outs.values():
        if folder != OUT and os.path.exists(out):
            os.remove(out)
    if name == "save-jpeg":
        jpeg_alone_case(src, ours, runs)


TJBENCH = "/usr/bin/tjbench"


def jpeg_alone_case(src, ours, runs):
    """The JPEG save alone (pictavo_save's own seconds, read left out) against libjpeg-turbo's
    tjbench compressing the same PPM at the same settings in its timed loop, in pairs (A B,
    then B A)."""
    if not os.path.exists(TJBENCH):
        return
    env = dict(os.environ, PICTAVO_OPS_TIME="1")
    tj = [TJBENCH, src, "90", "-subsamp", "420", "-benchtime", "1", "-warmup", "0.5", "-quiet", "-componly",
          "-nowrite"]

    def mine():
        err = subprocess.run(ours, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                             text=True).stderr
        return float(err.split("op-seconds")[-1].split()[0])

    def theirs():
        out = subprocess.run(tj, check=True, capture_output=True, text=True).stdout
        row = [line.split() for line in out.splitlines() if "4:2:0" in line][-1]
        return int(row[4]) * int(row[5]) / 1e6 / float(row[6])  # width, height, its compression Mpixels/s

    before = load()
    pairs = []
    for r in range(runs):
        if r % 2 == 0:
            a = mine()
            b = theirs()
        else:
            b = theirs()
            a = mine()
        pairs.append((a, b))
    ratios = [a / b for a, b in pairs]
    print(f"{'save alone':13s} pictavo {statistics.median(a for a, _ in pairs):7.3f} | tjbench "
          f"{statistics.median(b for _, b in pairs):7.3f} ratio {statistics.median(ratios):5.2f} "
          f"({min(ratios):4.2f}..{max(ratios):4.2f}) | load {before:4.1f}..{load():4.1f}", flush=True)


# ---- --scale: resizing and blurring at 1, 6, 24 and 96 megapixels ----
SCALE_SIZES = {1: (1224, 816), 6: (3000, 2000), 24: (6000, 4000), 96: (12000, 8000)}


def scaled_photo(mp):
    """The photo at about mp megapixels (the 24 MP photo itself, the others resized from it)."""
    if mp == 24:
        return picture("photo")
    w, h = SCALE_SIZES[mp]
    path = os.path.join(OUT, f"photo{mp}.ppm")
    if not os.path.exists(path):
        subprocess.run([IM, picture("photo"), "-resize", f"{w}x{h}!", "-depth", "8", path], check=True)
    return path


def scale_cases(runs):
    """How time and memory grow with the picture: a Lanczos reduction to a quarter of each side
    and the Gaussian blur of radius 2, at each size."""
    print(f"median of {runs} paired runs, milliseconds per megapixel of the input and peak resident set; "
          "ratio = Pictavo / peer, spread in brackets")
    out = os.path.join(OUT, "out.ppm")
    v = os.path.join(OUT, "out.v")
    for mp, (w, h) in SCALE_SIZES.items():
        src = scaled_photo(mp)
        code = ("import sys\nfrom PIL import Image, ImageFilter\nim = Image.open(sys.argv[1])\n"
                "r = {}\nr.save(sys.argv[2])\n")
        cases = {
            "lanczos/4": ([OPS, "lanczos-quarter", src, out], {
                "imagemagick": [IM, src, "-filter", "Lanczos", "-resize", f"{w // 4}x{h // 4}!", out],
                "vips": ["vips", "resize", src, v, "0.25", "--kernel", "lanczos3"],
                "pillow": [PY, "-c", code.format("im.resize((im.width // 4, im.height // 4), Image.LANCZOS)"), src,
                           out]}),
            "gaussblur2": ([OPS, "gaussblur2", src, out], {
                "imagemagick": [IM, src, "-blur", "0x2", out],
                "vips": ["vips", "gaussblur", src, v, "2"],
                "pillow": [PY, "-c", code.format("im.filter(ImageFilter.GaussianBlur(2))"), src, out]}),
        }
        for name, (ours, peers) in cases.items():
            race(f"{name} {mp:2d} MP", ours, peers, runs, megapixels=w * h / 1e6)


def against_case(name, other, runs):
    """Ours raced against another build of pictavo_ops on the same operation, for a change's
    gain where the machine's load makes single timings meaningless."""
    pic, op = CASES[name][0], CASES[name][1]
    src, out = picture(pic), os.path.join(OUT, "out.ppm")
    race(name, [OPS, op, src, out], {"other build": [other, op, src, out]}, runs)


def main():
    args = sys.argv[1:]
    scale = "--scale" in args
    args = [a for a in args if a != "--scale"]
    other = None
    if "--against" in args:
        i = args.index("--against")
        other = args[i + 1]
        del args[i:i + 2]
    runs = int(args[0]) if args else 5
    magick_limits()
    if scale:
        scale_cases(runs)
        return
    if other:
        for name in args[1:] or list(CASES):
            if name in ("open-png", "open-png-alpha"):
                open_png_case(name, runs, other)  # other is then a build of pictavo_open
            else:
                against_case(name, other, runs)
        return
    wanted = args[1:] or list(CASES) + ["composite", "open-jpeg", "open-png", "open-png-alpha"] + ["clipart", "flatten"] + ["frame-autofit"] + list(SAVES)
    available = subprocess.run([OPS], capture_output=True, text=True).stderr
    print(f"median of {runs} runs, seconds; ratio = median of the {runs} paired runs' Pictavo / peer (below 1 is "
          "faster), their spread in brackets; load = the load average before and after the row")
    for name in wanted:
        if name == "composite":
            compose_case(runs)
            continue
        if name == "frame-autofit":
            frame_case(runs)
            continue
        if name == "open-jpeg":
            open_jpeg_case(runs)
            continue
        if name in ("open-png", "open-png-alpha"):
            open_png_case(name, runs)
            continue
        if name in SAVES:
            save_case(name, runs)
            continue
        if name in ("clipart", "flatten"):
            objects_case(name, runs)
            continue
        pic, op, im_args, vips_cmd, pil_expr = CASES[name]
        if op not in available.split("operations:")[-1].split():
            print(f"{name:13s} (not built yet)")
            continue
        src = picture(pic)
        out = os.path.join(OUT, "out.ppm")
        ours = [OPS, op, src, out]
        cmds = {"imagemagick": [IM, src] + im_args + [out]}
        if vips_cmd:
            cmds["vips"] = [a.format(i=src, o=os.path.join(OUT, "out.v"), t=os.path.join(OUT, "tmp.v"), box3=box3())
                            for a in vips_cmd]
        if pil_expr:
            code = ("import sys\nfrom PIL import Image, ImageOps, ImageFilter\nim = Image.open(sys.argv[1])\n"
                    f"r = {pil_expr}\nr.save(sys.argv[2], 'PPM' if r.mode in ('RGB', 'L') else 'TIFF')\n")
            cmds["pillow"] = [PY, "-c", code, src, out if "LAB" not in pil_expr else os.path.join(OUT, "out.tif")]
        line = ""
        if op in OWN_TIME:
            alone, one = own_time(ours, runs), own_time(ours, runs, bands=1)
            line += f" | operation alone {alone:6.3f}, in one band {one:6.3f} ({one / alone:4.1f}x)"
        race(name, ours, cmds, runs, line)


if __name__ == "__main__":
    main()

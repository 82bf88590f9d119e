"""The comparison itself: see bench/compare."""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
OPS = os.path.join(ROOT, "build", "bin", "pictavo_ops")
IM = "/usr/bin/convert"
PY = "/usr/bin/python3"

# name: (picture, pictavo operation, ImageMagick arguments, vips command, Pillow expression)
# {i} and {o} are the input and output files; Pillow expressions see `im` and must give an image.
CASES = {
    "negative": ("photo", "negative", ["-negate"], ["vips", "invert", "{i}", "{o}"], "ImageOps.invert(im)"),
    "gamma2": ("photo", "gamma2", ["-gamma", "2.0"], ["vips", "gamma", "{i}", "{o}", "--exponent", "0.5"],
               "im.point(lambda v: int(255 * (v / 255) ** 0.5))"),
    "convolve3x3": ("photo", "convolve3x3", ["-define", "convolve:scale=1/9", "-convolve", "1,1,1,1,1,1,1,1,1"],
                    None, "im.filter(ImageFilter.Kernel((3, 3), [1] * 9, 9))"),
    "colors256": ("photo", "colors256", ["+dither", "-colors", "256"], None, "im.quantize(256).convert('RGB')"),
    "grey": ("photo", "grey", ["-colorspace", "gray"], ["vips", "colourspace", "{i}", "{o}", "b-w"], "im.convert('L')"),
    "lab": ("photo", "lab", ["-colorspace", "Lab"], ["vips", "colourspace", "{i}", "{o}", "lab"], "im.convert('LAB')"),
    "gaussblur2": ("photo", "gaussblur2", ["-blur", "0x2"], ["vips", "gaussblur", "{i}", "{o}", "2"],
                   "im.filter(ImageFilter.GaussianBlur(2))"),
    "unsharp": ("photo", "unsharp", ["-unsharp", "0x2+0.5+0.05"], None, None),
    "motionblur": ("photo", "motionblur", ["-motion-blur", "0x7+45"], None, None),
    # the peer runs a different detector: for cost only
    "edges": ("photo", "edges", ["-canny", "0x1+10%+30%"], None, None),
}


def picture(name):
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name + ".ppm")
    if not os.path.exists(path):
        size = {"photo": "6000x4000"}[name]
        # A fixed seed makes the same fractal picture on every machine.
        subprocess.run([IM, "-seed", "20261215", "-size", size, "plasma:fractal", "-depth", "8", path], check=True)
    return path


def timed(cmd, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    wanted = sys.argv[2:] or list(CASES)
    available = subprocess.run([OPS], capture_output=True, text=True).stderr
    print(f"median of {runs} runs, seconds; ratio = Pictavo / peer (below 1 is faster)")
    for name in wanted:
        pic, op, im_args, vips_cmd, pil_expr = CASES[name]
        if op not in available.split("operations:")[-1].split():
            print(f"{name:12s} (not built yet)")
            continue
        src = picture(pic)
        out = os.path.join(OUT, "out.ppm")
        ours = timed([OPS, op, src, out], runs)
        line = f"{name:12s} pictavo {ours:7.3f}"
        peers = {"imagemagick": [IM, src] + im_args + [out]}
        if vips_cmd:
            peers["vips"] = [a.format(i=src, o=os.path.join(OUT, "out.v")) for a in vips_cmd]
        if pil_expr:
            code = ("import sys\nfrom PIL import Image, ImageOps, ImageFilter\nim = Image.open(sys.argv[1])\n"
                    f"r = {pil_expr}\nr.save(sys.argv[2], 'PPM' if r.mode in ('RGB', 'L') else 'TIFF')\n")
            peers["pillow"] = [PY, "-c", code, src, out if "LAB" not in pil_expr else os.path.join(OUT, "out.tif")]
        for peer, cmd in peers.items():
            t = timed(cmd, runs)
            line += f" | {peer} {t:7.3f} ratio {ours / t:5.2f}"
        print(line, flush=True)


if __name__ == "__main__":
    main()

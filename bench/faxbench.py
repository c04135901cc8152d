#!/usr/bin/env python3
"""Builds the fax conversion corpus and times velquin-faxconv against libtiff's tiffcp recoding
the file to G3, ImageMagick and GraphicsMagick doing the same conversion, side by side in one run.

Usage: faxbench.py --faxconv PATH [--work DIR] [--rounds N] [--only CASE,...] [--no-magick]
See bench/README.md; bench/faxbench is the entry point that installs and builds first.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

IM = shutil.which("convert-im6.q16") or "/usr/bin/convert"
GM = shutil.which("gm") or "gm"
IDENTIFY = shutil.which("identify-im6.q16") or "identify"
TIFFCP = shutil.which("tiffcp") or "tiffcp"
# ImageMagick and GraphicsMagick hold a whole document in memory (1.5 GB for 20 pages): the long
# documents are timed against tiffcp alone.
MAGICK_MAX_PAGES = 20

WORDS = ("the of and to in a fax page send cover number recipient document printer service "
         "status cabinet report quarterly invoice payment amount total delivery address contact "
         "signature please regards sincerely attached following meeting schedule project update "
         "office account balance reference customer order shipment").split()


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def text(seed, lines, words=(7, 12)):
    rng = random.Random(seed)
    out = []
    for _ in range(lines):
        n = rng.randint(*words)
        out.append(" ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + ".")
    return "\n".join(out)


def text_page(path, seed, width, height, dpi, compression="Group4"):
    """A bilevel page of printed text: ten-point type at the page's resolution."""
    margin = dpi * 6 // 10
    lines = int((height - 2 * margin) / (dpi * 10 / 72 * 1.2)) - 1
    run([IM, "-size", f"{width}x{height}", "-density", str(dpi), "-units", "PixelsPerInch",
         "xc:white", "-font", "DejaVu-Sans", "-pointsize", "10",
         "-annotate", f"+{margin}+{margin}", text(seed, lines),
         "-threshold", "50%", "-type", "bilevel", "-compress", compression, path])


def tone_page(path, seed, colour):
    """An A4 page at 300 dpi with anti-aliased text, a photograph-like gradient and tints."""
    fill = "#1a3c8c" if colour else "#202020"
    args = [IM, "-size", "2480x3508", "-density", "300", "-units", "PixelsPerInch", "xc:white"]
    args += ["(", "-size", "1600x900", "plasma:fractal" if colour else "gradient:#303030-#e0e0e0",
             "-seed", str(seed), ")", "-geometry", "+440+2300", "-composite"]
    args += ["-fill", "#ffd8d8" if colour else "#d0d0d0", "-draw", "rectangle 180,180 2300,420"]
    args += ["-fill", fill, "-font", "DejaVu-Sans", "-pointsize", "10",
             "-annotate", "+180+520", text(seed, 60)]
    if not colour:
        args += ["-colorspace", "Gray", "-type", "Grayscale"]
    else:
        args += ["-type", "TrueColor"]
    run(args + ["-depth", "8", "-compress", "LZW", path])


def join(pages, path, compression):
    run([IM] + pages + ["-compress", compression, path])


# Debian's ImageMagick policy caps the pixel cache at 256 MiB of memory and 1 GiB of disk, so
# ImageMagick cannot even hold the 20-page document. Its own limits are raised for the run.
POLICY = """<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
</policymap>
"""


def raise_imagemagick_limits(work):
    folder = os.path.join(work, "imagemagick-policy")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "policy.xml"), "w") as f:
        f.write(POLICY)
    os.environ["MAGICK_CONFIGURE_PATH"] = os.path.abspath(folder)


def build_corpus(work):
    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus, exist_ok=True)
    pages = os.path.join(work, "pages")
    os.makedirs(pages, exist_ok=True)
    done = os.path.join(corpus, ".complete")
    if os.path.exists(done):
        long_doc = os.path.join(corpus, "text-300dpi-200p.tif")
        if not os.path.exists(long_doc):  # a corpus made before the long document was added
            run([TIFFCP] + [os.path.join(corpus, "text-300dpi-20p.tif")] * 10 + [long_doc])
        return corpus

    def page(name, maker, *args):
        p = os.path.join(pages, name)
        if not os.path.exists(p):
            maker(p, *args)
        return p

    a4 = [page(f"a4-{i}.tif", text_page, i, 2480, 3508, 300) for i in range(5)]
    join([a4[0]], os.path.join(corpus, "text-300dpi-1p.tif"), "Group4")
    join([a4[i % 5] for i in range(20)], os.path.join(corpus, "text-300dpi-20p.tif"), "Group4")
    a4_600 = [page(f"a4-600-{i}.tif", text_page, 100 + i, 4960, 7016, 600) for i in range(5)]
    join(a4_600, os.path.join(corpus, "text-600dpi-5p.tif"), "Group4")
    grey = [page(f"grey-{i}.tif", tone_page, 200 + i, False) for i in range(3)]
    join(grey, os.path.join(corpus, "grey-300dpi-3p.tif"), "LZW")
    colour = [page(f"colour-{i}.tif", tone_page, 300 + i, True) for i in range(3)]
    join(colour, os.path.join(corpus, "colour-300dpi-3p.tif"), "LZW")
    half = page("a5-land.tif", text_page, 400, 2480, 1754, 300)
    landscape = page("a4-land.tif", text_page, 401, 3508, 2480, 300)
    join([a4[1], half, landscape], os.path.join(corpus, "mixed-3p.tif"), "Group4")
    fax = page("fax-1728.tif", text_page, 500, 1728, 2200, 204)
    join([fax], os.path.join(corpus, "already-1728.tif"), "Group4")
    long_doc = os.path.join(corpus, "text-300dpi-200p.tif")
    run([TIFFCP] + [os.path.join(corpus, "text-300dpi-20p.tif")] * 10 + [long_doc])
    cover = os.path.join(corpus, "cover-1728x2150.bmp")
    tone = page("cover-tone.tif", tone_page, 600, True)
    run([IM, tone, "-resize", "1728x2150!", "-type", "TrueColor", "-depth", "8",
         "BMP3:" + cover])
    open(done, "w").close()
    return corpus


def first_height(path):
    out = subprocess.run([IDENTIFY, "-ping", "-format", "%w %h\n", path], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1])


def timed(args):
    """Wall seconds, peak resident memory (KiB) and CPU seconds (all threads) of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{args[0]} failed ({proc.returncode}): {err.strip()}")
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def pages_of(path):
    return len(subprocess.run([IDENTIFY, "-ping", "-format", "%p\n", path], check=True,
                              capture_output=True, text=True).stdout.splitlines())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--faxconv", required=True)
    parser.add_argument("--work", default="bench-work")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="")
    parser.add_argument("--no-magick", action="store_true",
                        help="time velquin-faxconv against tiffcp only")
    opts = parser.parse_args()

    raise_imagemagick_limits(opts.work)
    corpus = build_corpus(opts.work)
    out = os.path.join(opts.work, "out")
    os.makedirs(out, exist_ok=True)
    cases = sorted(f for f in os.listdir(corpus) if not f.startswith("."))
    if opts.only:
        cases = [c for c in cases if any(o in c for o in opts.only.split(","))]

    print(f"velquin-faxconv: {opts.faxconv} ({os.cpu_count()} cores)")
    print(f"tiffcp: {TIFFCP} -c g3:1d; ImageMagick: {IM}; GraphicsMagick: {GM}; {opts.rounds} "
          "rounds, interleaved; time = median wall seconds of the whole process, memory = peak "
          "RSS")
    header = (f"{'case':<24}{'pages':>6}{'velquin s':>11}{'pages/s':>9}{'tiffcp s':>10}"
              f"{'vq/tc':>7}{'vq cpu':>8}{'tc cpu':>8}{'IM s':>9}{'GM s':>9}{'IM/vq':>7}{'GM/vq':>7}{'vq MiB':>8}"
              f"{'tc MiB':>8}{'IM MiB':>8}{'GM MiB':>8}")
    print(header)
    print("-" * len(header))
    for case in cases:
        source = os.path.join(corpus, case)
        pages = pages_of(source)
        tools = {"vq": [opts.faxconv, source, os.path.join(out, "vq-" + case + ".tif")]}
        # A first conversion, untimed (it also brings the file into the page cache), gives the
        # fax page's size that ImageMagick and GraphicsMagick resize the first page to.
        timed(tools["vq"])
        width, height = first_height(tools["vq"][2])
        geometry = f"1728x{height}!"
        if case.endswith(".tif"):
            tools["tc"] = [TIFFCP, "-c", "g3:1d", source, os.path.join(out, "tc-" + case)]
        if not opts.no_magick and pages <= MAGICK_MAX_PAGES:
            tools["im"] = [IM, source, "-resize", geometry, "-monochrome", "-compress", "Fax",
                           os.path.join(out, "im-" + case + ".tif")]
            tools["gm"] = [GM, "convert", source, "-resize", geometry, "-monochrome", "-compress",
                           "Fax", os.path.join(out, "gm-" + case + ".tif")]
        times = {k: [] for k in tools}
        memory = {k: 0 for k in tools}
        cpus = {k: [] for k in tools}
        for _ in range(opts.rounds):
            for key, args in list(tools.items()):
                try:
                    wall, rss, cpu = timed(args)
                except RuntimeError:
                    if key != "tc":
                        raise
                    del tools[key]  # tiffcp codes G3 from bilevel pages only
                    continue
                times[key].append(wall)
                cpus[key].append(cpu)
                memory[key] = max(memory[key], rss)
        med = {k: statistics.median(v) for k, v in times.items() if k in tools}
        cpu = {k: statistics.median(v) for k, v in cpus.items() if k in tools}

        def cell(key, width, value, digits=2):
            return f"{value(key):>{width}.{digits}f}" if key in med else f"{'-':>{width}}"
        vq = med["vq"]
        print(f"{case:<24}{pages:>6}{vq:>11.3f}{pages / vq:>9.1f}"
              + cell("tc", 10, lambda k: med[k], 3) + cell("tc", 7, lambda k: vq / med[k])
              + f"{cpu['vq']:>8.3f}" + cell("tc", 8, lambda k: cpu[k], 3)
              + cell("im", 9, lambda k: med[k], 3) + cell("gm", 9, lambda k: med[k], 3)
              + cell("im", 7, lambda k: med[k] / vq) + cell("gm", 7, lambda k: med[k] / vq)
              + "".join(cell(k, 8, lambda k: memory[k] / 1024, 1) for k in ("vq", "tc", "im", "gm")))
        sys.stdout.flush()

    # Memory against one decoded page, for the 600 dpi document.
    big = os.path.join(corpus, "text-600dpi-5p.tif")
    if not opts.only or "600" in opts.only:
        w, h = first_height(big)
        _, baseline, _ = timed([opts.faxconv, "--count", big])
        _, peak, _ = timed([opts.faxconv, big, os.path.join(out, "vq-mem.tif")])
        page_1bit = w * h / 8 / 1024
        print()
        print(f"600 dpi page {w}x{h}: decoded page {page_1bit / 1024:.1f} MiB at 1 bit, "
              f"{w * h / 1048576:.1f} MiB at 8 bits")
        print(f"velquin-faxconv peak RSS {peak / 1024:.1f} MiB; the same process only counting "
              f"pages (libraries loaded, nothing converted) {baseline / 1024:.1f} MiB; "
              f"conversion's own {(peak - baseline) / 1024:.1f} MiB = "
              f"{(peak - baseline) / page_1bit:.2f} x one 1-bit page")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Lays out a flash image: one file at its bottom, one that ends at its top, erased bytes (0xFF) between.

    FlashImage.py --size BYTES --bottom FILE --top FILE -o OUTPUT

QEMU maps a -bios file so that it ends at 4 GiB and takes sizes in steps of 64 KiB. The output is written
to a new file renamed over OUTPUT, so a refusal or a failure leaves whatever was there.
"""
import argparse
import os
import sys
import tempfile

STEP = 64 * 1024


def fail(message):
    print(f"FlashImage: {message}", file=sys.stderr)
    sys.exit(1)


def read(path, what):
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError as error:
        fail(f"{what} {path}: {error.strerror}")


def main():
    parser = argparse.ArgumentParser(description="Lays out a flash image of two files.")
    parser.add_argument("--size", required=True, type=lambda text: int(text, 0), help="bytes, a multiple of 64 KiB")
    parser.add_argument("--bottom", required=True, help="the file at the flash's first byte")
    parser.add_argument("--top", required=True, help="the file that ends at the flash's last byte")
    parser.add_argument("-o", "--output", required=True)
    arguments = parser.parse_args()

    if arguments.size <= 0 or arguments.size % STEP != 0:
        fail(f"the size {arguments.size:#x} is not a multiple of 64 KiB")
    bottom = read(arguments.bottom, "the bottom file")
    top = read(arguments.top, "the top file")
    room = arguments.size - len(top)
    if len(top) > arguments.size:
        fail(f"the top file ({len(top)} bytes) is larger than the flash ({arguments.size} bytes)")
    if len(bottom) > room:
        fail(f"the bottom file ({len(bottom)} bytes) runs into the top file: {room} bytes lie below it")
    image = bottom + b"\xff" * (room - len(bottom)) + top

    folder = os.path.dirname(os.path.abspath(arguments.output))
    descriptor, temporary = tempfile.mkstemp(dir=folder, suffix=".partial")
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(image)
        os.chmod(temporary, 0o644)
        os.replace(temporary, arguments.output)
    except OSError as error:
        os.unlink(temporary)
        fail(f"{arguments.output}: {error.strerror}")


if __name__ == "__main__":
    main()

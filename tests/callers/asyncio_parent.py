"""A caller that leaves its standard output non-blocking, as any asyncio
program does once it writes there through its event loop
(loop.connect_write_pipe), and starts a press that shares it while the pipe
is full.

usage: python3 asyncio_parent.py COMMAND [ARG...]
Writes 200,000 dots to standard output through the loop, starts COMMAND
with the same standard output, says "started" on standard error, and exits
with COMMAND's status once all the dots are out."""

import asyncio
import os
import sys

DOTS = 200_000


async def main(command):
    loop = asyncio.get_running_loop()
    transport, _ = await loop.connect_write_pipe(asyncio.Protocol, sys.stdout)
    if os.get_blocking(sys.stdout.fileno()):
        sys.exit("asyncio_parent: standard output is still blocking")
    # More than a pipe holds: what does not fit waits in the transport.
    transport.write(b"." * DOTS)
    if transport.get_write_buffer_size() == 0:
        sys.exit("asyncio_parent: the pipe took every dot; it is not full")
    press = await asyncio.create_subprocess_exec(*command)
    print("started", file=sys.stderr, flush=True)
    status = await press.wait()
    while transport.get_write_buffer_size() > 0:
        await asyncio.sleep(0.01)
    transport.close()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(asyncio.run(main(sys.argv[1:])))

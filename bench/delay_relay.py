#!/usr/bin/env python3
"""A TCP relay on the loopback that plays a network with a round trip of its own.

    delay_relay.py LISTEN_PORT TARGET_PORT ROUND_TRIP_MS

Listens on 127.0.0.1:LISTEN_PORT and joins each connection to
127.0.0.1:TARGET_PORT. Every chunk read on either side is written to the other
half of ROUND_TRIP_MS after it arrived, in order: a request and its answer take
one whole round trip, however many are under way at once (the delay is a
wire's, not a queue's). Runs until it is killed.
"""
import asyncio
import sys


async def pipe(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((loop.time() + delay, data))
    except ConnectionError:
        pass
    queue.put_nowait((loop.time() + delay, None))
    try:
        await sender
    except ConnectionError:
        pass


async def main():
    listen_port, target_port, round_trip_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    delay = round_trip_ms / 2 / 1000.0  # each way

    async def joined(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, delay), pipe(server_reader, client_writer, delay))

    server = await asyncio.start_server(joined, "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())

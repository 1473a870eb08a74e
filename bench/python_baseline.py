#!/usr/bin/python3
"""The copy a data engineer would write instead: every document of
bench.typical into a PostgreSQL table with pymongo and psycopg2's
execute_values (page size 1000), Append. Prints rows per second of wall
time, best of the runs.

Usage: python_baseline.py MONGO_PORT PG_PORT [RUNS]
"""
import json
import sys
import time

import psycopg2
import psycopg2.extras
import pymongo

COLUMNS = ["active", "address", "city", "code", "created", "email", "n", "name", "note", "price", "qty", "ratio",
           "score", "tags"]
CREATE = ("create table if not exists bench_py (active boolean, address text, city text, code text, "
          "created timestamp, email text, n integer, name text, note text, price double precision, qty bigint, "
          "ratio double precision, score double precision, tags text)")


def cell(value):
    if isinstance(value, (dict, list)):
        return json.dumps(value, default=str)
    return value


def main():
    mongo_port, pg_port = int(sys.argv[1]), int(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    client = pymongo.MongoClient("127.0.0.1", mongo_port, directConnection=True)
    pg = psycopg2.connect(host="127.0.0.1", port=pg_port, dbname="postgres", user="qv")
    with pg.cursor() as cur:
        cur.execute(CREATE)
    pg.commit()
    best = 0.0
    for _ in range(runs):
        with pg.cursor() as cur:
            cur.execute("truncate bench_py")
        pg.commit()
        start = time.perf_counter()
        rows = 0
        with pg.cursor() as cur:
            batch = []
            for doc in client.bench.typical.find():
                batch.append(tuple(cell(doc.get(c)) for c in COLUMNS))
                if len(batch) == 1000:
                    psycopg2.extras.execute_values(cur, "insert into bench_py values %s", batch, page_size=1000)
                    rows += len(batch)
                    batch = []
            if batch:
                psycopg2.extras.execute_values(cur, "insert into bench_py values %s", batch, page_size=1000)
                rows += len(batch)
        pg.commit()
        elapsed = time.perf_counter() - start
        best = max(best, rows / elapsed)
    print("python pymongo+psycopg2 execute_values: rows=%d rows/s=%.1f" % (rows, best))


if __name__ == "__main__":
    main()

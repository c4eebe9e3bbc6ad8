'use strict';
// The tests' own PostgreSQL server (tests/support/pg_server.h) for a test of
// a shared register, stopped when the test ends.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { BUILD_DIR } = require('./harness');

// Starts the server: { port, database }.
async function startServer(t) {
  const child = spawn(path.join(BUILD_DIR, 'tests', 'pg_test_server'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  t.cleanup(async () => { child.stdin.end(); await ended; });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.on('exit', (code) => reject(new Error(`pg_test_server ended with ${code}`)));
  });
  const [port, database] = line.trim().split(' ');
  return { port: Number(port), database };
}

// Points the storage folder under `appdata` at the server's register.
function useSharedRegister(appdata, server) {
  fs.mkdirSync(path.join(appdata, 'Velmora'), { recursive: true });
  fs.writeFileSync(path.join(appdata, 'Velmora', 'Register.json'), JSON.stringify({
    engine: 'postgresql',
    connection: `host=127.0.0.1 port=${server.port} dbname=${server.database} user=velmora`,
  }));
}

module.exports = { startServer, useSharedRegister };

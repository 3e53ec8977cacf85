// A TLS mail server for tests (implicit TLS, sign-in required). Prints its port, then writes each
// received message to OUTDIR/mailN.json as {from, to, data}.
// Usage: node smtp_peer.js KEY.pem CERT.pem USER PASSWORD OUTDIR
'use strict';
const fs = require('fs');
const path = require('path');
const { SMTPServer } = require('smtp-server');

const [key, cert, user, pass, outdir] = process.argv.slice(2);
let count = 0;
const server = new SMTPServer({
  secure: true,
  key: fs.readFileSync(key),
  cert: fs.readFileSync(cert),
  authMethods: ['PLAIN', 'LOGIN'],
  logger: false,
  onAuth(auth, session, cb) {
    if (auth.username === user && auth.password === pass) return cb(null, { user });
    return cb(new Error('Invalid username or password'));
  },
  onData(stream, session, cb) {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => {
      count += 1;
      const mail = {
        from: session.envelope.mailFrom.address,
        to: session.envelope.rcptTo.map((r) => r.address),
        data: Buffer.concat(chunks).toString('utf8'),
      };
      fs.writeFileSync(path.join(outdir, `mail${count}.json`), JSON.stringify(mail));
      cb();
    });
  },
});
server.on('error', () => {});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.server.address().port}\n`);
});

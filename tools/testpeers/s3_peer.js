// An S3-compatible bucket for tests. Prints its port once listening on 127.0.0.1.
// Usage: node s3_peer.js DIRECTORY BUCKET
'use strict';
const S3rver = require('s3rver');

const [directory, bucket] = process.argv.slice(2);
new S3rver({ port: 0, address: '127.0.0.1', silent: true, directory, configureBuckets: [{ name: bucket }] })
  .run()
  .then(({ port }) => process.stdout.write(`${port}\n`))
  .catch((e) => {
    process.stderr.write(`${e}\n`);
    process.exit(1);
  });

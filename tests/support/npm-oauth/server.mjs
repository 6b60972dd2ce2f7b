// The OAuth 2.0 / OpenID Connect issuer the sign-in tests talk to, on
// 127.0.0.1 only. PORT=0 picks a free port; the first line printed names it.
// CLAIMS_FILE (optional): a JSON object merged into every token's payload.
import { readFileSync } from 'node:fs';
import { OAuth2Server } from 'oauth2-mock-server';

const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');
server.service.on('beforeTokenSigning', (token) => {
  if (process.env.CLAIMS_FILE) Object.assign(token.payload, JSON.parse(readFileSync(process.env.CLAIMS_FILE, 'utf8')));
});
await server.start(Number(process.env.PORT ?? 0), '127.0.0.1');
server.issuer.url = `http://127.0.0.1:${server.address().port}`;
console.log(`PORT=${server.address().port}`);

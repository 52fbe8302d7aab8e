// The binding as TypeScript sees it: a lease in a scope, errors narrowed by
// class, a user's HttpClient. Type-checked by the tests (tsc --noEmit --strict).
import {
  HttpClient, HttpError, HttpRequest, HttpResponse, SdkError, VelmoraClient, VelmoraConfiguration, VelmoraCredentials,
} from 'velmora-sdk';

class FetchHttpClient implements HttpClient {
  async execute(request: HttpRequest, { signal }: { signal: AbortSignal }): Promise<HttpResponse> {
    try {
      const answer = await fetch(request.url, {
        method: request.method, signal, body: request.body,
        headers: request.headers.map((h): [string, string] => [h.name, h.value]),
      });
      const headers = [...answer.headers].map(([name, value]) => ({ name, value }));
      return { status: answer.status, headers, body: Buffer.from(await answer.arrayBuffer()) };
    } catch (e) {
      throw new HttpError.Transport({ reason: String(e) });
    }
  }
}

export async function leaseOnce(baseUrl: string, clientId: string, secret: string): Promise<string[]> {
  const configuration: VelmoraConfiguration = {
    baseUrl, tokenUrl: `${baseUrl}oauth/token`, credentials: new VelmoraCredentials(clientId, secret),
    poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 100, claimPollLimit: 200,
  };
  using client = VelmoraClient.connect(configuration, new FetchHttpClient());
  const controller = new AbortController();
  const namespaces = await client.listNamespaces({ signal: controller.signal });
  const pools = await client.listPools(namespaces[0]?.name ?? 'default');
  if (pools.length === 0) return [];
  try {
    await using lease = await client.lease(pools[0], { name: 'typed-example', signal: controller.signal });
    const services: string[] = lease.sandbox.services;
    return services;
  } catch (error) {
    if (error instanceof SdkError.Status) {
      const status: number = error.status;
      const body: string = error.body;
      throw new Error(`${error.operation} answered ${status}: ${body}`);
    }
    if (error instanceof SdkError.ClaimTimeout) return [];
    throw error;
  }
}

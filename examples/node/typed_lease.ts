// The binding as TypeScript sees it: a lease in a scope, errors narrowed by
// class, a user's HttpClient. Type-checked by the tests (tsc --noEmit --strict).
import {
  AccessTokenProvider, AccessTokenProviderError, HttpClient, HttpError, HttpRequest, HttpResponse, SdkError,
  VelmoraClient, VelmoraConfiguration, VelmoraCredentials, VelmoraTokenProviderConfiguration,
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

/** A token kept until the library finds it refused. */
class CachedToken implements AccessTokenProvider {
  private token: string | undefined;
  constructor(private readonly fetchToken: () => Promise<string>) {}

  async getAccessToken(forceRefresh: boolean): Promise<string> {
    if (this.token === undefined || forceRefresh) {
      try {
        this.token = await this.fetchToken();
      } catch (e) {
        throw new AccessTokenProviderError.Failed({ reason: String(e) });
      }
    }
    return this.token;
  }
}

export function connectWithTokens(baseUrl: string, fetchToken: () => Promise<string>): VelmoraClient {
  const configuration: VelmoraTokenProviderConfiguration = {
    baseUrl, poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 100, claimPollLimit: 200,
  };
  return VelmoraClient.connectWithAccessTokenProvider(configuration, new CachedToken(fetchToken), new FetchHttpClient());
}

/** The services of a sandbox leased from the first pool of namespace, released again before it returns. */
export async function leaseOnce(client: VelmoraClient, namespace: string, signal?: AbortSignal): Promise<string[]> {
  const pools = await client.listPools(namespace, { signal });
  if (pools.length === 0) return [];
  try {
    await using lease = await client.lease(pools[0], { name: `typed-${Date.now()}`, signal });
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

/** A client of a gateway whose tokens come with client credentials, over fetch. */
export function connect(baseUrl: string, clientId: string, secret: string): VelmoraClient {
  const configuration: VelmoraConfiguration = {
    baseUrl, tokenUrl: `${baseUrl}oauth/token`, credentials: new VelmoraCredentials(clientId, secret),
    poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 100, claimPollLimit: 200,
  };
  return VelmoraClient.connect(configuration, new FetchHttpClient());
}

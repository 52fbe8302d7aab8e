// A typed program over the installed npm package: tsc --strict accepts it.
import { SdkError, VelmoraClient, VelmoraCredentials, VmTemplateBuilder, sdkVersion } from 'velmora-sdk';
import type { Namespace, VelmoraConfiguration, VmTemplate } from 'velmora-sdk';

export function configuration(baseUrl: string): VelmoraConfiguration {
  return {
    baseUrl, tokenUrl: `${baseUrl}oauth/token`, credentials: new VelmoraCredentials('id', 'secret'),
    poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 100, claimPollLimit: 200,
  };
}

export async function namespaceNames(client: VelmoraClient): Promise<string[]> {
  try {
    const namespaces: Namespace[] = await client.listNamespaces({ signal: AbortSignal.timeout(5000) });
    return namespaces.map((namespace) => namespace.name);
  } catch (error) {
    if (error instanceof SdkError.Status) return [`${error.operation} answered ${error.status}`];
    throw error;
  }
}

export function webTemplate(): VmTemplate {
  return new VmTemplateBuilder().containerDiskImage('img').services([{ name: 'web', targetPort: 8080 }]).build();
}

export const version: string = sdkVersion();
